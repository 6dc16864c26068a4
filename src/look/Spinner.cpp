/*
 * Turns an arc by advancing its angle on a timer that runs only while the widget is shown.
 */
#include "look/Spinner.h"

#include "look/MailboxStyle.h"

#include <QEvent>
#include <QPainter>

namespace veltrona {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MailboxStyle::secondaryLabel(), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counterclockwise, so the negated start turns the arc
    // clockwise.
    painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -angle_ * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent*)
{
    angle_ = (angle_ + 30) % 360;
    update();
}

void Spinner::showEvent(QShowEvent*)
{
    if (!timer_)
        timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*)
{
    if (timer_)
        killTimer(timer_);
    // Zero means no timer, which lets the next show start one.
    timer_ = 0;
}

}  // namespace veltrona
