/*
 * Paints a selectable icon-and-title row whose height follows its wrapped title. Measuring and
 * painting share textRect() and the same two-line limit, so they must change together or the title
 * no longer fits the height given to it. Selection and hover are kept as flags that painting
 * reads, and selection is also passed on to assistive technology.
 */
#include "look/SidebarRow.h"

#include "look/ClickAnimation.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrona {

void drawLimitedText(QPainter& painter, const QRect& rect, const QString& text, int maxLines)
{
    const QStringList lines = MailboxStyle::limitedLines(text, painter.font(), rect.width(), maxLines);
    const int spacing = QFontMetrics(painter.font()).lineSpacing();
    // Centres the block of lines: two lines of 16 in a height of 44 start 6 below the top.
    int top = rect.top() + (rect.height() - int(lines.size()) * spacing) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(rect.left(), top, rect.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += spacing;
    }
}

SidebarRow::SidebarRow(VeltronaIcon icon, const QString& title, QWidget* parent) : QAbstractButton(parent), icon_(icon)
{
    setTitle(title);
    setFont(MailboxStyle::navigation());
    setCursor(Qt::ArrowCursor);
    // A click chooses the row without taking the keyboard focus from the search field.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Called directly because setSelected(false) would return early. It records a first value;
    // without one, the first real selection would send no selection event.
    VeltronaAccessibility::setSelected(this, false);
    followAppearance(this);
}

void SidebarRow::setTitle(const QString& title)
{
    setText(title);
    setAccessibleName(title);
    // A new title may wrap to a different number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

void SidebarRow::setIcon(VeltronaIcon icon)
{
    icon_ = icon;
    update();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    VeltronaAccessibility::setSelected(this, selected);
    update();
}

QRect SidebarRow::textRect(int width) const
{
    // The text starts at 34, after margin, icon and gap, and leaves 8 at the right: a width of 188
    // gives 146. The height is a placeholder that painting replaces.
    return QRect(8 + 18 + 8, 0, qMax(0, width - (8 + 18 + 8) - 8), 1000);
}

int SidebarRow::heightForWidth(int width) const
{
    // Two lines at most; 36 points at least.
    const QFontMetrics metrics(font());
    const auto lines = qMax(qsizetype(1), MailboxStyle::limitedLines(text(), font(), textRect(width).width(), 2).size());
    // With a line spacing of 17, two lines give 46, while one gives 29 and is raised to 36.
    return qMax(36, int(lines) * metrics.lineSpacing() + 12);
}

QSize SidebarRow::sizeHint() const
{
    return QSize(188, heightForWidth(188));
}

QSize SidebarRow::minimumSizeHint() const
{
    return QSize(60, 36);
}

void SidebarRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    QAbstractButton::enterEvent(event);
    update();
}

void SidebarRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    QAbstractButton::leaveEvent(event);
    update();
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = MailboxStyle::accentTeal();
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(hovered_ ? 0.19f : 0.13f);
        painter.fillPath(background, fill);
    } else if (hovered_ && isEnabled()) {
        painter.fillPath(background, MailboxStyle::quaternaryFill());
    }
    // Set after the background is filled, so only the icon, title and focus ring fade.
    if (looksDisabled(this))
        painter.setOpacity(0.45);
    const QColor iconColor = selected_ ? accent : MailboxStyle::secondaryLabel();
    painter.drawPixmap(8, (height() - 18) / 2, templateImage(icon_, QSize(18, 18), iconColor, devicePixelRatioF()));
    painter.setPen(selected_ ? accent : MailboxStyle::primaryLabel());
    painter.setFont(font());
    QRect text = textRect(width());
    text.setHeight(height());
    // At most two lines, the last one cut short with an ellipsis.
    drawLimitedText(painter, text, this->text(), 2);
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 7);
}

}  // namespace veltrona
