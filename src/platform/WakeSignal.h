#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <utility>

namespace veltrona {

// A one-shot event one coroutine can wait for (`co_await wake.wait()`). `notify()` may come before the
// wait starts; the waiter resumes from the event loop, never inside the caller of `notify()`,
// so the object that emitted the signal behind it is never torn down during its own emission.
// Lives in the waiting coroutine's frame, on the thread of that coroutine.
class WakeSignal {
public:
    WakeSignal() = default;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void notify()
    {
        if (fired_)
            return;
        fired_ = true;
        if (auto waiter = std::exchange(waiter_, {}))
            QMetaObject::invokeMethod(&context_, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    // For other threads: the notification is delivered on this object's thread.
    void notifyQueued()
    {
        // A call queued for a context that is gone is dropped, so `this` is alive when it runs.
        QMetaObject::invokeMethod(&context_, [this] { notify(); }, Qt::QueuedConnection);
    }
    bool fired() const { return fired_; }

    struct Awaiter {
        WakeSignal* signal;
        bool await_ready() const noexcept { return signal->fired_; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { signal->waiter_ = waiter; }
        void await_resume() const noexcept {}
    };
    // `co_await wake.wait();`
    Awaiter wait() { return Awaiter{this}; }

private:
    QObject context_;
    bool fired_ = false;
    std::coroutine_handle<> waiter_;
};

}  // namespace veltrona
