/*
 * Suspends a coroutine until an instant on the boot-time clock by letting the Qt event loop watch
 * a kernel timer, with expiry and cancellation both waking the same signal.
 */
#include "platform/ContinuousClock.h"

#include "platform/Errors.h"

#include "platform/WakeSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace veltrona {

namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

ContinuousClock::Instant ContinuousClock::now() const
{
    timespec spec{};
    ::clock_gettime(CLOCK_BOOTTIME, &spec);
    return std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec);
}

QCoro::Task<void> ContinuousClock::sleepUntil(Instant deadline, Cancellation cancellation) const
{
    cancellation.check();
    if (deadline <= now())
        co_return;
    // A timer on the boot-time clock with an absolute deadline: the kernel fires it on time
    // after a suspend, which a monotonic timer would not.
    FileDescriptor timer{::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)};
    if (timer.fd < 0)
        throw PosixError(errno);
    // A deadline of 90.5 s becomes 90 s and 500,000,000 ns. The early return above keeps it from
    // being zero, which would disarm the timer; the interval stays zero, so it fires once.
    itimerspec spec{};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
    spec.it_value.tv_nsec = static_cast<long>((deadline - seconds).count());
    if (::timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        throw PosixError(errno);

    WakeSignal wake;
    // Declared after the timer, so it is destroyed first and does not outlive the descriptor it
    // watches.
    QSocketNotifier notifier(timer.fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&wake] { wake.notify(); });
    CancellationHook hook(cancellation, [&wake] { wake.notifyQueued(); });
    co_await wake.wait();
    notifier.setEnabled(false);
    // The wake does not tell what caused it: a sleep cancelled just as the timer fires still
    // throws.
    cancellation.check();
}

const ContinuousClock& ContinuousClock::system()
{
    static const ContinuousClock clock;
    return clock;
}

}  // namespace veltrona
