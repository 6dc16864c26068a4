// The application's side of the background helper: its status for the views, the switch, and the
// steps that keep the helper's copy of the account current when an account opens or signs out.
// Only a GoogleAuth session can hand its account to the helper; with any other the switch is inert.
#include "store/Mailbox.h"

#include "auth/GoogleAuth.h"
#include "background/BackgroundMailService.h"

namespace veltrona {

namespace {
bool isOn(int status)
{
    return status == 1 || status == 2;
}
}  // namespace

std::shared_ptr<GoogleAuth> Mailbox::googleAuth() const
{
    return std::dynamic_pointer_cast<GoogleAuth>(auth_);
}

QCoro::Task<void> Mailbox::updateBackgroundMailStatus()
{
    if (!googleAuth())
        co_return;
    const Cancellation alive = lifetime_;
    const BackgroundMailService::LoginItemStatus status = co_await BackgroundMailService::status();
    alive.check();
    setBackgroundMailStatus(static_cast<int>(status));
}

QCoro::Task<void> Mailbox::toggleBackgroundMail()
{
    const std::shared_ptr<GoogleAuth> google = googleAuth();
    // The helper commands take a moment; a second flip meanwhile would race the first.
    if (!google || switchingBackgroundMail_)
        co_return;
    switchingBackgroundMail_ = true;
    setBackgroundMailNotice(std::nullopt);
    const Cancellation alive = lifetime_;
    std::exception_ptr failure;
    try {
        if (isOn(backgroundMailStatus())) {
            const QString service = google->options().keychainService;
            co_await BackgroundMailService::disable(service);
        } else
            co_await BackgroundMailService::enable(*google);
    } catch (...) {
        failure = std::current_exception();
    }
    alive.check();
    if (failure)
        setBackgroundMailNotice(describe(failure));
    co_await updateBackgroundMailStatus();
    switchingBackgroundMail_ = false;
}

QCoro::Task<void> Mailbox::backgroundMailOpeningSteps()
{
    const std::shared_ptr<GoogleAuth> google = googleAuth();
    if (!google)
        co_return;
    const Cancellation alive = lifetime_;
    std::exception_ptr failure;
    try {
        co_await BackgroundMailService::migrateLoginItem(*google);
        alive.check();
        co_await updateBackgroundMailStatus();
        if (isOn(backgroundMailStatus()))
            co_await BackgroundMailService::refresh(*google);
    } catch (...) {
        failure = std::current_exception();
    }
    alive.check();
    if (failure)
        setBackgroundMailNotice(describe(failure));
}

}  // namespace veltrona
