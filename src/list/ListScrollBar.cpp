/*
 * Draws the bar by hand and drops the range changes that would not alter the drawing. paintEvent()
 * records in painted_ what it is about to draw, and sliderChange() compares that record with a
 * fresh picture().
 */
#include "list/ListScrollBar.h"

#include "look/MailboxStyle.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace veltrona {

void ListScrollBar::sliderChange(SliderChange change)
{
    // Only range changes can be dropped; value and step changes go on to the base class, which
    // schedules the repaint. Before the first paint painted_ is empty, so nothing is dropped.
    if (change == SliderRangeChange && painted_ && picture() == *painted_)
        return;
    QScrollBar::sliderChange(change);
}

void ListScrollBar::paintEvent(QPaintEvent*)
{
    painted_ = picture();
    QPainter painter(this);
    painter.fillRect(rect(), MailboxStyle::textBackground());
    if (!painted_->second)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto part = [&](QStyle::SubControl control) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = MailboxStyle::primaryLabel();
    const bool active = isSliderDown() || underMouse();
    ink.setAlphaF(active ? 0.45f : 0.28f);
    const QRectF handle = QRectF(painted_->first).adjusted(3.5, 2, -3.5, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // A radius of half the width makes the handle's ends round.
    painter.drawRoundedRect(handle, handle.width() / 2, handle.width() / 2);
    ink.setAlphaF(0.45f);
    painter.setPen(QPen(ink, 1.2));
    for (const auto& [control, up] : {std::pair{QStyle::SC_ScrollBarSubLine, true}, std::pair{QStyle::SC_ScrollBarAddLine, false}}) {
        const QRectF area = part(control);
        if (area.isEmpty())
            continue;
        const QPointF c = area.center();
        // y grows downwards, so -1.5 puts the middle point above the two ends and the chevron
        // points up.
        const qreal d = up ? -1.5 : 1.5;
        painter.drawPolyline(QPolygonF({c + QPointF(-3, -d), c + QPointF(0, d), c + QPointF(3, -d)}));
    }
}

std::pair<QRect, bool> ListScrollBar::picture() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            maximum() > minimum()};
}

}  // namespace veltrona
