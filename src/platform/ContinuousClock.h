#pragma once

#include "platform/Cancellation.h"

#include <QCoroTask>

#include <chrono>

namespace veltrona {

// A clock that keeps counting while the machine sleeps, and sleeps against it: a 30-minute wait
// that spans a suspend ends on time, not 30 minutes of uptime later.
class ContinuousClock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = std::chrono::nanoseconds;  // since boot

    virtual ~ContinuousClock() = default;

    virtual Instant now() const;
    // Returns at `deadline` (at once when it has passed). Throws CancellationError when cancelled.
    virtual QCoro::Task<void> sleepUntil(Instant deadline, Cancellation cancellation) const;

    static const ContinuousClock& system();
};

}  // namespace veltrona
