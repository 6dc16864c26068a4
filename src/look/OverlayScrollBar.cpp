#include "look/OverlayScrollBar.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace veltrona {

OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea* area) : QScrollBar(Qt::Vertical, area), area_(area)
{
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = area->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this] { follow(); });
    connect(inner, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    connect(this, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // Whoever listens to the area's own bar for the reader's moves (a drag, a click in the groove)
    // hears them from this one, the bar the reader holds.
    connect(this, &QScrollBar::actionTriggered, inner, &QScrollBar::actionTriggered);
    area->installEventFilter(this);
    follow();
}

void OverlayScrollBar::follow()
{
    if (!area_)
        return;
    const QScrollBar* inner = area_->verticalScrollBar();
    setRange(inner->minimum(), inner->maximum());
    setPageStep(inner->pageStep());
    setSingleStep(inner->singleStep());
    setValue(inner->value());
    setVisible(inner->maximum() > inner->minimum());
    place();
}

void OverlayScrollBar::place()
{
    if (!area_)
        return;
    const QRect frame = area_->contentsRect();
    const int width = sizeHint().width();
    setGeometry(frame.right() + 1 - width, frame.top(), width, frame.height());
    raise();
}

bool OverlayScrollBar::eventFilter(QObject* watched, QEvent* event)
{
    // The area is this bar's parent; comparing with it reads nothing of an area being destroyed.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && watched == parent()) {
        place();
        // The area sets its bar's page step after its range, and not at all when only the height
        // changed: take it once the area has handled the resize.
        QMetaObject::invokeMethod(this, &OverlayScrollBar::follow, Qt::QueuedConnection);
    }
    return QScrollBar::eventFilter(watched, event);
}

}  // namespace veltrona
