#pragma once

#include "platform/Cancellation.h"
#include "platform/ContinuousClock.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace veltrona {

// The helper at work: one long task that checks the inbox at launch and then every 30 minutes
// on a clock that keeps counting while the machine sleeps.
class BackgroundMail : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds checkInterval{1800};

    struct Options {
        std::chrono::nanoseconds interval = checkInterval;
        const ContinuousClock* clock = &ContinuousClock::system();
    };

    explicit BackgroundMail(QObject* parent = nullptr);
    explicit BackgroundMail(Options options, QObject* parent = nullptr);
    ~BackgroundMail() override;

    // Starts the monitoring task (replacing a previous one).
    void applicationDidFinishLaunching();
    // Cancels the monitoring task.
    void applicationWillTerminate();
    bool isMonitoring() const { return monitoring_; }

    // The endless loop; returns when `cancellation` is cancelled.
    QCoro::Task<void> monitor(Cancellation cancellation);
    // One check. Throws.
    QCoro::Task<void> checkMail(Cancellation cancellation);

Q_SIGNALS:
    void monitoringEnded();
    // A check started or ended (tests follow the loop with these).
    void checkStarted();
    void checkEnded();

private:
    Options options_;
    Cancellation cancellation_;
    bool monitoring_ = false;
};

}  // namespace veltrona
