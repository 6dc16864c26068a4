#include "platform/Concurrent.h"

#include <QCoroTimer>
#include <QPointer>

#include <memory>

namespace veltrona {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, Cancellation cancellation)
{
    cancellation.check();
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QTimer> guard(timer.get());
    CancellationHook hook(cancellation, [guard] {
        // Fire the timer early, on its own thread.
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] {
                if (guard && guard->isActive())
                    guard->start(0);
            }, Qt::QueuedConnection);
    });
    timer->start(std::max<std::chrono::milliseconds>(duration, std::chrono::milliseconds(0)));
    // QCoro's timer awaiter, not its generic signal one: the latter binds timeout()'s private
    // argument to a null reference.
    co_await timer.get();
    cancellation.check();
}

}  // namespace veltrona
