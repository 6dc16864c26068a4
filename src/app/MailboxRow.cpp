/*
 * Lays out and paints one row of the mailbox list straight onto a painter, without widgets.
 * paint() works from left to right, moving an x offset past the date, the dot, the correspondent
 * and the subject, then draws the action buttons on top while hovered. It keeps no state between
 * calls apart from cached fonts and a compiled pattern: hover, pressed button and actions all
 * arrive in PaintState.
 */
#include "app/MailboxRow.h"

#include "app/MailboxStyle.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace veltrona::MailboxRow {

qreal correspondentWidth(qreal containerWidth)
{
    // A width of 600 gives 166.4; 400 would give 102.4 and is raised to 132, and 800 would give
    // 230.4 and is cut to 224.
    return qBound<qreal>(132, (containerWidth - 80) * 0.32, 224);
}

QString oneLine(const QString& subject)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    // Skipping empty parts keeps consecutive breaks from leaving double spaces: "A\r\n\r\nB"
    // becomes "A B".
    QStringList pieces = subject.split(breaks, Qt::SkipEmptyParts);
    return pieces.join(QLatin1Char(' '));
}

QRect buttonRect(const QRect& row, int index, int count)
{
    // QRect::right() is one less than the true edge, hence the + 1. In an 800-wide row at x 0, the
    // edge is 788, and three buttons start at 702, 732 and 762.
    const int right = row.right() + 1 - 12;
    const int x = right - (count - index) * buttonWidth - (count - index - 1) * buttonSpacing;
    return QRect(x, row.y() + (row.height() - buttonHeight) / 2, buttonWidth, buttonHeight);
}

namespace {

const QFont& unreadFont()
{
    // Built on first use and then kept, so painting a row does not build its fonts again.
    static const QFont font = MailboxStyle::font(MailboxStyle::Face::semibold, 14);
    return font;
}

const QFont& readFont()
{
    static const QFont font = MailboxStyle::font(MailboxStyle::Face::regular, 14);
    return font;
}

const QFont& dateFont()
{
    static const QFont font = MailboxStyle::date();
    return font;
}

void paintButton(QPainter& painter, const QRect& rect, const RowAction& action, bool hovered, bool pressed)
{
    painter.save();
    if (!action.enabled)
        painter.setOpacity(0.45);
    if (action.enabled && (hovered || pressed)) {
        QColor fill = MailboxStyle::primaryLabel();
        fill.setAlphaF(pressed ? 0.18f : 0.10f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), 5, 5);
        painter.fillPath(path, fill);
    }
    const QSize iconSize(14, 14);
    const QPixmap icon = MailboxStyle::icon(action.icon, iconSize, MailboxStyle::primaryLabel(), painter.device()->devicePixelRatioF());
    // For a 26 by 24 button, center() rounds down to (12, 11) from its corner; subtracting 6 puts
    // the 14-point icon at (6, 5), with equal space on opposite sides.
    painter.drawPixmap(rect.center() - QPoint(iconSize.width() / 2 - 1, iconSize.height() / 2 - 1), icon);
    painter.restore();
}

}  // namespace

void paint(QPainter& painter, const QRect& row, const MailboxRowData& data, const PaintState& state)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = MailboxStyle::primaryLabel();
    const QColor secondary = MailboxStyle::secondaryLabel();

    if (state.hovered) {
        QPainterPath path;
        path.addRoundedRect(QRectF(row.adjusted(highlightStart, 0, 0, 0)), 6, 6);
        painter.fillPath(path, MailboxStyle::quaternaryFill());
    }

    if (!state.dateText.isEmpty()) {
        painter.setFont(dateFont());
        painter.setPen(secondary);
        painter.drawText(QRect(row.x() + 12, row.y(), 104, row.height()), Qt::AlignRight | Qt::AlignVCenter, state.dateText);
    }

    // The open button's label: dot, correspondent column, subject.
    int x = row.x() + dateColumnEnd + 9;
    const int centerY = row.y() + row.height() / 2;
    if (data.unread.value_or(false)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(MailboxStyle::accentTeal());
        painter.drawEllipse(QRectF(x, centerY - 3, 6, 6));
    }
    // The dot's slot is skipped whether or not it was drawn, so read and unread rows line up.
    x += 6 + 9;

    // An unset unread value counts as read.
    const QFont& font = data.unread.value_or(false) ? unreadFont() : readFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int columnWidth = int(correspondentWidth(state.containerWidth));
    int columnX = x;
    if (state.reservesLogo)
        columnX += 17 + 6;  // the logo itself is drawn by the logo service once it has one
    // The logo slot and the paperclip are taken out of the column, not added to it, so the subject
    // starts at the same x in every row of a given list width. With a 224 column and both present,
    // 183 points remain for the name.
    int textWidth = x + columnWidth - columnX;
    if (data.hasAttachments)
        textWidth -= 12 + 6;
    const QString correspondent = metrics.elidedText(data.correspondent, Qt::ElideRight, qMax(0, textWidth));
    painter.setPen(primary);
    painter.drawText(QRect(columnX, row.y(), qMax(0, textWidth), row.height()), Qt::AlignLeft | Qt::AlignVCenter, correspondent);
    if (data.hasAttachments) {
        // The paperclip follows the elided name directly; the 18 points reserved above keep it
        // inside the column.
        const int clipX = columnX + metrics.horizontalAdvance(correspondent) + 6;
        painter.drawPixmap(clipX, centerY - 6,
                           MailboxStyle::icon(QStringLiteral("paperclip"), QSize(12, 12), secondary, painter.device()->devicePixelRatioF()));
    }
    x += columnWidth + 9;

    const int subjectRight = row.right() + 1 - 12;
    const QRect subjectRect(x, row.y(), qMax(0, subjectRight - x), row.height());
    // Elided to the full width even while hovered, so the text does not shift when the buttons
    // appear.
    const QString subject = metrics.elidedText(oneLine(data.subject), Qt::ElideRight, subjectRect.width());
    if (state.hovered && !state.actions.isEmpty()) {
        // The subject fades out over 16 points and gives way to the buttons (30 points each).
        const int fadeEnd = subjectRect.right() + 1 - int(state.actions.size()) * 30;
        // With three actions and a right edge of 788, the fade runs from 682 to 698, just before
        // the first button at 702.
        const int fadeStart = fadeEnd - 16;
        QLinearGradient gradient(fadeStart, 0, fadeEnd, 0);
        gradient.setColorAt(0, primary);
        QColor clear = primary;
        clear.setAlpha(0);
        gradient.setColorAt(1, clear);
        painter.setPen(QPen(QBrush(gradient), 1));
        painter.setClipRect(QRect(subjectRect.x(), subjectRect.y(), qMax(0, fadeEnd - subjectRect.x()), subjectRect.height()));
    }
    painter.drawText(subjectRect, Qt::AlignLeft | Qt::AlignVCenter, subject);
    // The clip ends where the fade does, so it must be lifted before the buttons are drawn beyond
    // it.
    painter.setClipping(false);

    if (state.hovered) {
        const int count = int(state.actions.size());
        for (int i = 0; i < count; ++i)
            paintButton(painter, buttonRect(row, i, count), state.actions[i], state.hoveredButton == i, state.pressedButton == i);
    }
    // Gives the caller back its own pen, font, brush and clip.
    painter.restore();
}

}  // namespace veltrona::MailboxRow
