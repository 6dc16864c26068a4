#pragma once

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace veltrona::test {

// Runs `inspect` on the next popup menu once it is open and shown, then closes it. A context menu
// opens in its own event loop, so the check polls from a timer (owned by `owner`) until the menu
// is really up.
inline void whenMenuOpens(QObject* owner, std::function<void(QMenu*)> inspect)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect = std::move(inspect)] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        inspect(menu);
        menu->close();
    });
    timer->start();
}

}  // namespace veltrona::test
