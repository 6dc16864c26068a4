/*
 * Draws a fixed-size button in layers: a highlight behind, then the icon, or the text when there
 * is no icon, and the focus ring on top. The opacity set first applies to all of them.
 */
#include "look/RowActionButton.h"
#include "look/VeltronaAppearance.h"

#include "look/ClickAnimation.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaColors.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrona {

RowActionButton::RowActionButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(26, 24);
    setFont(MailboxStyle::rowIcon());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    // Hover enters and leaves repaint the highlight.
    setAttribute(Qt::WA_Hover);
}

void RowActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(looksDisabled(this) ? 0.45 : 1.0);
    const QColor primary = VeltronaColors::primaryLabel();
    // This asks isEnabled() rather than looksDisabled(): inside an inert layer the button keeps
    // its full opacity but gives no hover response.
    if (isEnabled() && (underMouse() || isDown())) {
        QColor fill = primary;
        fill.setAlphaF(isDown() ? 0.18 : 0.10);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(shape, fill);
    }
    if (!icon().isNull()) {
        // An icon larger than the button is bounded to it, then centred: 16 × 16 in 26 × 24 lands
        // at (5, 4).
        const QSize size = iconSize().boundedTo(this->size());
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        icon().paint(&painter, target, Qt::AlignCenter, looksDisabled(this) ? QIcon::Disabled : QIcon::Normal);
    } else {
        painter.setPen(primary);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 5);
}

}  // namespace veltrona
