#include "app/AccountMenu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>

namespace veltrona {

AccountMenuClickMonitor::AccountMenuClickMonitor(QWidget* panel, QWidget* accountButton, std::function<void()> dismiss,
                                                 qreal cornerRadius)
    : QObject(panel), panel_(panel), accountButton_(accountButton), dismiss_(std::move(dismiss)), cornerRadius_(cornerRadius)
{
    qApp->installEventFilter(this);
}

AccountMenuClickMonitor::~AccountMenuClickMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool AccountMenuClickMonitor::keepsMenuOpen(const QWidget* window, QPoint globalPos, Qt::MouseButton button) const
{
    if (!panel_ || !panel_->isVisible())
        return true;
    // A click in another window (a sheet, a dialog) closes the menu.
    if (window != panel_->window())
        return false;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel_->rect()), cornerRadius_, cornerRadius_);
    if (shape.contains(QPointF(panel_->mapFromGlobal(globalPos))))
        return true;
    return button == Qt::LeftButton && accountButton_ && accountButton_->isVisible()
        && accountButton_->rect().contains(accountButton_->mapFromGlobal(globalPos));
}

bool AccountMenuClickMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
        return false;
    // A press the target ignores goes on to its parents and passes here again: closing twice is
    // the same as closing once.
    auto* widget = static_cast<QWidget*>(watched);
    if (!keepsMenuOpen(widget->window(), mouse->globalPosition().toPoint(), mouse->button()) && dismiss_) {
        const std::function<void()> dismiss = dismiss_;
        dismiss();
    }
    return false;  // never consumed
}

}  // namespace veltrona
