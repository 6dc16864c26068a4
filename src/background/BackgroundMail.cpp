#include "background/BackgroundMail.h"

#include "background/BackgroundLog.h"
#include "platform/Errors.h"

#include <algorithm>

namespace veltrona {

BackgroundMail::BackgroundMail(QObject* parent) : BackgroundMail(Options{}, parent) {}

BackgroundMail::BackgroundMail(Options options, QObject* parent) : QObject(parent), options_(options) {}

BackgroundMail::~BackgroundMail()
{
    cancellation_.cancel();
}

void BackgroundMail::applicationDidFinishLaunching()
{
    cancellation_.cancel();
    cancellation_ = Cancellation();
    monitor(cancellation_);
}

void BackgroundMail::applicationWillTerminate()
{
    cancellation_.cancel();
}

QCoro::Task<void> BackgroundMail::monitor(Cancellation cancellation)
{
    monitoring_ = true;
    const ContinuousClock& clock = *options_.clock;
    while (!cancellation.isCancelled()) {
        const ContinuousClock::Instant deadline = clock.now() + options_.interval;
        Q_EMIT checkStarted();
        try {
            co_await checkMail(cancellation);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (isCancellation(error)) {
                if (cancellation.isCancelled())
                    break;
            } else {
                qCCritical(gmailLog).noquote() << QStringLiteral("Échec de la vérification Gmail : %1").arg(describe(error));
            }
        }
        Q_EMIT checkEnded();
        try {
            co_await clock.sleepUntil(std::max(deadline, clock.now()), cancellation);
        } catch (...) {
            break;
        }
    }
    monitoring_ = false;
    Q_EMIT monitoringEnded();
}

QCoro::Task<void> BackgroundMail::checkMail(Cancellation cancellation)
{
    cancellation.check();
    co_return;
}

}  // namespace veltrona
