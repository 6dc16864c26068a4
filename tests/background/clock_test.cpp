/*
 * Checks the system clock against the kernel's boot time and its sleeps against real elapsed time.
 * Each sleep is started with a deadline and a Cancellation, then waited for with test::waitFor,
 * which passes on the error of a cancelled sleep.
 */
#include "platform/ContinuousClock.h"
#include "platform/Errors.h"
#include "support/Async.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

using namespace veltrona;
using namespace std::chrono_literals;

TEST(ContinuousClock, CountsFromBootIncludingSleep)
{
    // On Linux CLOCK_BOOTTIME goes on counting during suspend, unlike CLOCK_MONOTONIC. The
    // one-second tolerance below absorbs the gap between the two readings.
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const auto now = ContinuousClock::system().now();
    EXPECT_NEAR(std::chrono::duration<double>(now).count(), static_cast<double>(boot.tv_sec) + boot.tv_nsec / 1e9, 1.0);
}

TEST(ContinuousClock, SleepsUntilTheDeadline)
{
    const ContinuousClock& clock = ContinuousClock::system();
    const auto start = clock.now();
    test::waitFor(clock.sleepUntil(start + 50ms, Cancellation()));
    EXPECT_GE(clock.now(), start + 50ms);

    // A deadline in the past returns at once.
    const auto before = clock.now();
    test::waitFor(clock.sleepUntil(before - 1s, Cancellation()));
    EXPECT_LT(clock.now() - before, 1s);
}

TEST(ContinuousClock, CancellationEndsTheSleep)
{
    const ContinuousClock& clock = ContinuousClock::system();
    Cancellation cancellation;
    // The lambda holds a copy, so cancelling it must reach the sleep through state shared between
    // copies.
    QTimer::singleShot(20, [cancellation] { cancellation.cancel(); });
    const auto start = clock.now();
    EXPECT_THROW(test::waitFor(clock.sleepUntil(start + 3600s, cancellation)), CancellationError);
    // The deadline is an hour away, so ending within ten seconds can only come from the
    // cancellation.
    EXPECT_LT(clock.now() - start, 10s);

    // Already cancelled: no sleep at all.
    EXPECT_THROW(test::waitFor(clock.sleepUntil(clock.now() + 3600s, cancellation)), CancellationError);
}
