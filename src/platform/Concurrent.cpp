#include "platform/Concurrent.h"

#include <QPointer>

#include <coroutine>
#include <memory>

namespace veltrona {

namespace {
// Resumes the coroutine on the timer's next timeout. (Awaiting the signal through QCoro would bind
// its private-signal argument, which the undefined-behaviour sanitizer rejects.)
struct TimeoutAwaiter {
    QTimer* timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QObject::connect(timer, &QTimer::timeout, timer, [handle] { handle.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};
}  // namespace

void detach(QCoro::Task<void>&& task)
{
    // The holder owns the task until it ends, whatever becomes of the caller.
    auto holder = [](QCoro::Task<void> inner) -> QCoro::Task<void> { co_await std::move(inner); };
    holder(std::move(task));
}

namespace {
// Resumes once the timer fires: after `duration` when one is given, and as soon as `cancellation`
// is cancelled.
QCoro::Task<void> timerOrCancellation(std::optional<std::chrono::milliseconds> duration, Cancellation cancellation)
{
    // Deleted later: the coroutine resumes from inside the timer's own signal.
    struct DeleteLater {
        void operator()(QTimer* timer) const { timer->deleteLater(); }
    };
    std::unique_ptr<QTimer, DeleteLater> timer(new QTimer());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QTimer> guard(timer.get());
    CancellationHook hook(cancellation, [guard] {
        // Fire the timer early, on its own thread. (A timer that fired already resumed its
        // coroutine once; its one-shot connection is gone.)
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] {
                if (guard)
                    guard->start(0);
            }, Qt::QueuedConnection);
    });
    if (duration)
        timer->start(std::max<std::chrono::milliseconds>(*duration, std::chrono::milliseconds(0)));
    co_await TimeoutAwaiter{timer.get()};
}
}  // namespace

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, Cancellation cancellation)
{
    cancellation.check();
    co_await timerOrCancellation(duration, cancellation);
    cancellation.check();
}

QCoro::Task<void> untilCancelled(Cancellation cancellation)
{
    if (!cancellation.isCancelled())
        co_await timerOrCancellation(std::nullopt, cancellation);
}

}  // namespace veltrona
