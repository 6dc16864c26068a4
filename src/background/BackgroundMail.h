#pragma once

#include "auth/GoogleAuth.h"
#include "gmail/Gmail.h"
#include "platform/Cancellation.h"
#include "platform/ContinuousClock.h"
#include "platform/DesktopNotifications.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>

namespace veltrona {

// The helper at work: one long task that checks the inbox at launch and then every 30 minutes
// on a clock that keeps counting while the machine sleeps, and posts one desktop notification
// per message added to the inbox since the last check. Its progress lives in the checkpoint file,
// so a message is announced once even across interruptions and restarts. Destroying it ends the
// task: nothing of it is touched after a wait once it has gone.
class BackgroundMail : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds checkInterval{1800};

    // Everything a check reaches outside this process; tests aim these at their own stand-ins.
    struct Options {
        std::chrono::nanoseconds interval = checkInterval;
        const ContinuousClock* clock = &ContinuousClock::system();
        GoogleAuth::Options auth;  // the token endpoint and the keyring service of the copy
        QUrl gmailHost = GmailClient::defaultApiHost();
        HttpSession* session = &HttpSession::shared();
        GmailRequestPacer* pacer = nullptr;  // the shared pacer when none
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Opens the window application; by default starts "veltrona" beside this program.
        std::function<void()> openApplication;
    };

    explicit BackgroundMail(QObject* parent = nullptr);
    explicit BackgroundMail(Options options, QObject* parent = nullptr);
    ~BackgroundMail() override;

    // Starts the monitoring task (replacing a previous one) and listens to notification clicks.
    void applicationDidFinishLaunching();
    // Cancels the monitoring task.
    void applicationWillTerminate();
    bool isMonitoring() const { return monitoring_; }

    NotificationCenter& center() { return center_; }

    // The endless loop; returns when `cancellation` is cancelled.
    QCoro::Task<void> monitor(Cancellation cancellation);
    // One check with the helper's keyring copy of the account. Throws.
    QCoro::Task<void> checkMail(Cancellation cancellation);
    // Announces the inbox arrivals since the checkpoint of `account` (an account key). Throws.
    QCoro::Task<void> checkMail(GmailClient client, QString account, Cancellation cancellation);
    // Starts a fresh checkpoint at the mailbox's current history id. Throws.
    QCoro::Task<void> establishBaseline(GmailClient client, QString account, Cancellation cancellation);
    // Posts the notification of one message unless it is still shown. Throws.
    QCoro::Task<void> deliver(IncomingMail mail, QString account, Cancellation cancellation);

Q_SIGNALS:
    void monitoringEnded();
    // A pass of the loop started or ended (tests follow the loop with these).
    void checkStarted();
    void checkEnded();

private:
    GmailClient client(QString token, Cancellation cancellation) const;
    void openApplication();

    Options options_;
    NotificationCenter center_;
    Cancellation cancellation_;
    // Cancelled when the helper object goes; its tasks check it after each wait.
    Cancellation lifetime_;
    bool monitoring_ = false;
};

}  // namespace veltrona
