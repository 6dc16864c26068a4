/*
 * Places, lays out and paints one row of the list. A row's texts come from TextCache::texts(),
 * which runs layOut() only when the row's content, width or geometry changed, and paint() then
 * draws them. Both sides take their columns from the same rectangle functions, so a text is elided
 * to the column it is drawn in, provided they get the same row width and Geometry. Hovering
 * changes only the painting: the cached texts stay elided for the full column, and the subject
 * fades where the buttons stand.
 */
#include "list/MailboxRow.h"

#include "look/EmojiText.h"
#include "look/MailboxStyle.h"
#include "look/OutsideText.h"
#include "look/VeltronaFont.h"
#include "model/TextDirection.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace veltrona::MailboxRow {

qreal correspondentWidth(qreal containerWidth)
{
    // A width of 600 gives 520 × 0.32 = 166.4; 400 would give 102.4 and is raised to 132, 800
    // would give 230.4 and is cut to 224.
    return qBound<qreal>(132, (containerWidth - 80) * 0.32, 224);
}

QString oneLine(const QString& subject)
{
    // The pair \r\n comes first so that it matches as one break. Runs of breaks leave empty
    // pieces, which are dropped: "A\r\n\nB" becomes "A B" with a single space.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList pieces = subject.split(breaks, Qt::SkipEmptyParts);
    return pieces.join(QLatin1Char(' '));
}

QRect buttonRect(const QRect& row, int index, int count)
{
    // QRect::right() is the last column inside the rectangle, hence the + 1. In a row 600 wide
    // starting at 0, the buttons end at 588; of two, the second starts at 562 and the first at
    // 532.
    const int right = row.right() + 1 - 12;
    const int x = right - (count - index) * buttonWidth - (count - index - 1) * buttonSpacing;
    return QRect(x, row.y() + (row.height() - buttonHeight) / 2, buttonWidth, buttonHeight);
}

namespace {

const QFont& unreadFont()
{
    // Built on the first call and kept, so the returned reference stays valid and painting a row
    // builds no font.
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
    painter.setRenderHint(QPainter::Antialiasing);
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
    // QRect::center() rounds down for even sizes: in a 26 by 24 button it is (12, 11). Taking off
    // 6 rather than 7 puts the icon at (6, 5), with equal margins on opposite sides.
    painter.drawPixmap(rect.center() - QPoint(iconSize.width() / 2 - 1, iconSize.height() / 2 - 1), icon);
    painter.restore();
}

}  // namespace

QRect logoRect(const QRect& row)
{
    // After the date column come a gap of 9, the 6-point unread dot and another gap of 9, so the
    // slot starts at 140. correspondentRect() uses the same sum and the two must change together.
    return QRect(row.x() + dateColumnEnd + 9 + 6 + 9, row.y() + (row.height() - 17) / 2, 17, 17);
}

QRect correspondentRect(const QRect& row, const Geometry& geometry)
{
    const int x = row.x() + dateColumnEnd + 9 + 6 + 9;
    return QRect(x, row.y(), int(correspondentWidth(geometry.containerWidth)), row.height());
}

QRect subjectRect(const QRect& row, const Geometry& geometry)
{
    const QRect column = correspondentRect(row, geometry);
    const int x = column.right() + 1 + 9;
    const int right = row.right() + 1 - 12;
    // In a row and container both 600 wide, the column takes 140 to 306, and the subject runs from
    // 315 to 588, 273 points. A row too narrow gives width 0, not a negative one.
    return QRect(x, row.y(), qMax(0, right - x), row.height());
}

namespace {

// The correspondent's text: after the logo slot, before the paperclip.
qreal correspondentTextWidth(const QRect& column, const Geometry& geometry, bool hasAttachments)
{
    qreal width = column.width();
    // The logo's 17 points and the paperclip's 12 each come with a gap of 6. paint() advances by
    // the same amounts, so a column of 166 with both leaves 125 for the text.
    if (geometry.reservesLogo)
        width -= 17 + 6;
    if (hasAttachments)
        width -= 12 + 6;
    return qMax<qreal>(0, width);
}

QStaticText staticText(const QString& text, const QFont& font)
{
    QStaticText result(text);
    // Without this, text that looks like markup would be read as rich text.
    result.setTextFormat(Qt::PlainText);
    result.setPerformanceHint(QStaticText::AggressiveCaching);
    // Shapes the text now, for this font; drawing it later in another font would lay it out again.
    result.prepare(QTransform(), font);
    return result;
}

}  // namespace

Texts layOut(const MailboxRowData& data, const QString& dateText, int rowWidth, const Geometry& geometry)
{
    // Only widths matter here, so the row is placed at the origin and the result serves wherever
    // the row is later drawn.
    const QRect row(0, 0, rowWidth, height);
    const QFont& font = data.unread.value_or(false) ? unreadFont() : readFont();
    Texts texts;
    if (!dateText.isEmpty())
        texts.date = staticText(dateText, dateFont());
    // Names and subjects are outside text: isolated, so that neither reorders the other or the
    // ellipsis, and without the overrides that would show them in another order.
    const QString name = direction::withoutOverrides(data.correspondent);
    // The face is chosen from the text itself, before eliding, because the elision has to be
    // measured in the font that draws it.
    texts.correspondentFont = VeltronaFont::forMailText(font, name);
    const QFontMetricsF correspondentMetrics(texts.correspondentFont);
    const QString correspondent =
        OutsideText::elided(name, correspondentMetrics, Qt::ElideRight,
                            correspondentTextWidth(correspondentRect(row, geometry), geometry, data.hasAttachments));
    texts.correspondent = staticText(correspondent, texts.correspondentFont);
    texts.correspondentLine = EmojiText::line(correspondent, texts.correspondentFont, texts.correspondent.textOption());
    // paint() places the paperclip after this width, so it is measured on whichever layout is
    // drawn.
    texts.correspondentWidth = texts.correspondentLine ? texts.correspondentLine->lineAt(0).naturalTextWidth()
                                                       : correspondentMetrics.horizontalAdvance(correspondent);
    const QString subject = oneLine(direction::withoutOverrides(data.subject));
    texts.subjectFont = VeltronaFont::forMailText(font, subject);
    texts.subject = staticText(
        OutsideText::elided(subject, QFontMetricsF(texts.subjectFont), Qt::ElideRight, subjectRect(row, geometry).width()),
        texts.subjectFont);
    // Built from the elided text, so that the emoji line and the static text show the same
    // characters.
    texts.subjectLine = EmojiText::line(texts.subject.text(), texts.subjectFont, texts.subject.textOption());
    return texts;
}

// The reference returned points into the hash: a later call may insert or clear entries, so it is
// to be used before the next one.
const Texts& TextCache::texts(const MailboxRowData& data, const std::function<QString()>& dateText, int rowWidth,
                              const Geometry& geometry)
{
    // Width and geometry apply to every entry, so a change in either empties the whole cache. The
    // size is tested before the insertion, so the cache can hold 1025 entries until the next call.
    if (rowWidth != rowWidth_ || !(geometry == geometry_) || entries_.size() > 1024) {
        entries_.clear();
        rowWidth_ = rowWidth;
        geometry_ = geometry;
    }
    // An unknown id gets a default entry, whose null correspondent marks it as not laid out yet.
    Entry& entry = entries_[data.id];
    const bool unread = data.unread.value_or(false);
    const std::optional<qint64> date = data.showsDate && data.date && data.date->isValid()
                                           ? std::optional(data.date->toMSecsSinceEpoch())
                                           : std::nullopt;
    if (entry.correspondent.isNull() || entry.correspondent != data.correspondent || entry.subject != data.subject
        || entry.date != date || entry.unread != unread || entry.hasAttachments != data.hasAttachments) {
        // A null name is stored as a literal, which is not null; otherwise the entry would look
        // unfilled and be laid out again at each call.
        entry.correspondent = data.correspondent.isNull() ? QStringLiteral("") : data.correspondent;
        entry.subject = data.subject;
        entry.date = date;
        entry.unread = unread;
        entry.hasAttachments = data.hasAttachments;
        entry.texts = layOut(data, date ? dateText() : QString(), rowWidth, geometry);
    }
    return entry.texts;
}

namespace {

// One text of a row: its static text, or its line where it holds emoji.
struct RowText {
    // The members are references, so a RowText must not outlive the Texts and fonts it was made
    // from.
    const QStaticText& text;
    const std::shared_ptr<QTextLayout>& line;
    const QFont& font;

    qreal width() const { return line ? line->lineAt(0).naturalTextWidth() : text.size().width(); }
};

// Texts are drawn from their top; the row centres them on its middle.
void drawCentred(QPainter& painter, qreal x, const QRect& row, const RowText& text)
{
    const QFontMetricsF metrics(text.font);
    const qreal y = row.y() + (row.height() - metrics.height()) / 2;
    if (text.line)
        text.line->draw(&painter, QPointF(x, y));
    else
        painter.drawStaticText(QPointF(x, y), text.text);
}

// `text` drawn from `x`, whole up to `fadeStart`, then fading out to nothing at `fadeEnd`. The
// fading part is drawn into a layer of its own and masked there: a gradient pen on text is
// placed where the text engine's coordinates put it, not where the row stands.
void drawFading(QPainter& painter, qreal x, const QRect& row, const RowText& text, const QColor& ink, int fadeStart,
                int fadeEnd)
{
    painter.save();
    // The solid part is drawn under a clip that ends at fadeStart; the layer below supplies the
    // rest.
    painter.setClipRect(QRect(row.x(), row.y(), qMax(0, fadeStart - row.x()), row.height()), Qt::IntersectClip);
    drawCentred(painter, x, row, text);
    painter.restore();
    // Usually the 16 points of the fade. A subject starting inside the fade gets a narrower layer,
    // and one starting at or past fadeEnd gets none.
    const int width = fadeEnd - qMax(fadeStart, int(x));
    if (width <= 0)
        return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The layer has device pixels but is drawn in points: at a ratio of 2, 16 by 30 points take 32
    // by 60 pixels, which keeps the text sharp.
    QImage layer(QSize(width, row.height()) * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter fading(&layer);
        fading.setFont(text.font);
        fading.setPen(ink);
        const int left = fadeEnd - width;
        drawCentred(fading, x - left, QRect(0, 0, width, row.height()), text);
        // The mask keeps its full length even in a narrower layer. With a fade from 512 to 528 and
        // a subject at 520, it starts at -8, so the text begins half faded.
        QLinearGradient mask(fadeStart - left, 0, fadeEnd - left, 0);
        mask.setColorAt(0, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        // Keeps the text already in the layer and multiplies it by the mask's alpha; the mask's
        // colour is not seen.
        fading.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        fading.fillRect(QRect(0, 0, width, row.height()), mask);
    }
    painter.drawImage(QPoint(fadeEnd - width, row.y()), layer);
}

}  // namespace

void paint(QPainter& painter, const QRect& row, const MailboxRowData& data, const Texts& texts, const PaintState& state)
{
    painter.save();
    const QColor primary = MailboxStyle::primaryLabel();
    const QColor secondary = MailboxStyle::secondaryLabel();

    if (state.hovered) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(row.adjusted(highlightStart, 0, 0, 0)), 6, 6);
        painter.fillPath(path, MailboxStyle::quaternaryFill());
    }

    if (!texts.date.text().isEmpty()) {
        painter.setFont(dateFont());
        painter.setPen(secondary);
        // Aligns the date's right edge with the end of its column.
        drawCentred(painter, row.x() + dateColumnEnd - texts.date.size().width(), row, RowText{texts.date, nullptr, dateFont()});
    }

    // The open button's label: dot, correspondent column, subject.
    const int centerY = row.y() + row.height() / 2;
    const bool unread = data.unread.value_or(false);
    if (unread) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MailboxStyle::accentTeal());
        painter.drawEllipse(QRectF(row.x() + dateColumnEnd + 9, centerY - 3, 6, 6));
    }

    const QFont& font = unread ? unreadFont() : readFont();
    painter.setFont(font);
    const QRect column = correspondentRect(row, state.geometry);
    qreal textX = column.x();
    if (state.geometry.reservesLogo) {
        if (state.logo && !state.logo->isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The logo keeps its proportions and is centred in the slot: 64 by 32 becomes 17 by
            // 8.5.
            const QSizeF fitted = QSizeF(state.logo->size()).scaled(QSizeF(17, 17), Qt::KeepAspectRatio);
            const QRectF slot(logoRect(row));
            painter.drawImage(QRectF(slot.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), *state.logo);
        }
        // The slot is skipped even while there is no logo, so the name does not move when one
        // arrives.
        textX += 17 + 6;
    }
    painter.setPen(primary);
    // A static text is drawn in the painter's font: each text's own face is set before it.
    painter.setFont(texts.correspondentFont);
    drawCentred(painter, textX, row, RowText{texts.correspondent, texts.correspondentLine, texts.correspondentFont});
    if (data.hasAttachments) {
        // The paperclip follows the end of the text, not the edge of the column.
        const int clipX = int(textX + texts.correspondentWidth) + 6;
        painter.drawPixmap(clipX, centerY - 6,
                           MailboxStyle::icon(QStringLiteral("paperclip"), QSize(12, 12), secondary, painter.device()->devicePixelRatioF()));
    }

    const QRect subject = subjectRect(row, state.geometry);
    // While hovered, the subject fades out over 16 points and gives way where the buttons stand
    // (30 points each); a shorter subject is drawn whole.
    const int fadeEnd = subject.right() + 1 - data.actionCount * 30;
    const int fadeStart = fadeEnd - 16;
    painter.setFont(texts.subjectFont);
    const RowText subjectText{texts.subject, texts.subjectLine, texts.subjectFont};
    if (state.hovered && subject.x() + subjectText.width() > fadeStart)
        drawFading(painter, subject.x(), row, subjectText, primary, fadeStart, fadeEnd);
    else
        drawCentred(painter, subject.x(), row, subjectText);

    if (state.hovered) {
        const int count = int(state.actions.size());
        // Painted last, over the highlight, and placed by the same buttonRect() that callers can
        // use to find the button under the pointer.
        for (int i = 0; i < count; ++i)
            paintButton(painter, buttonRect(row, i, count), state.actions[i], state.hoveredButton == i, state.pressedButton == i);
    }
    painter.restore();
}

}  // namespace veltrona::MailboxRow
