#include "background/BackgroundMail.h"

#include "auth/SignInError.h"
#include "background/BackgroundLog.h"
#include "background/NotificationCheckpoint.h"
#include "model/AccountKey.h"
#include "platform/ChildProcess.h"
#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "platform/ProgramIdentity.h"

#include <algorithm>

namespace veltrona {

namespace {

// Reads the checkpoint; something that is there but cannot be read as a checkpoint (damaged
// bytes, a folder, an unreadable or oversized file, a link loop) is moved aside, so that one
// damaged file does not silence every later check. When it cannot be moved either, the check
// still goes on without it: the new baseline's checkpoint then takes its place where it can.
std::optional<NotificationCheckpoint> loadCheckpoint()
{
    QString reason;
    try {
        return NotificationCheckpoint::load();
    } catch (const DecodingError& error) {
        reason = error.description();
    } catch (const FileError& error) {
        reason = error.description();
    }
    const QString location = NotificationCheckpoint::location();
    try {
        NotificationCheckpoint::setAside();
    } catch (const FileError& error) {
        qCCritical(gmailLog).noquote()
            << QStringLiteral("Point de suivi Gmail illisible, qui n’a pas pu être mis de côté : %1 (%2 ; %3). La "
                              "vérification continue sans lui.")
                   .arg(location, reason, error.description());
        return std::nullopt;
    }
    qCCritical(gmailLog).noquote() << QStringLiteral("Point de suivi Gmail illisible, mis de côté : %1 (%2)").arg(location, reason);
    return std::nullopt;
}

QCoro::Task<void> saveCheckpoint(NotificationCheckpoint checkpoint)
{
    auto save = [checkpoint] { checkpoint.save(); };
    co_await runInPool(save);
}

}  // namespace

BackgroundMail::BackgroundMail(QObject* parent) : BackgroundMail(Options{}, parent) {}

BackgroundMail::BackgroundMail(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), center_(options_.bus)
{
}

BackgroundMail::~BackgroundMail()
{
    lifetime_.cancel();
    cancellation_.cancel();
}

void BackgroundMail::applicationDidFinishLaunching()
{
    QObject::disconnect(&center_, &NotificationCenter::activated, this, nullptr);
    connect(&center_, &NotificationCenter::activated, this, [this] { openApplication(); });
    cancellation_.cancel();
    cancellation_ = Cancellation();
    monitor(cancellation_);
}

void BackgroundMail::applicationWillTerminate()
{
    cancellation_.cancel();
}

void BackgroundMail::openApplication()
{
    if (options_.openApplication) {
        options_.openApplication();
        return;
    }
    // The window program lives beside the helper; a running window is brought forward by the
    // program itself. What happens then is not ours to check.
    startDetachedProcess(program::siblingExecutable(QLatin1String(program::applicationExecutableName)));
}

GmailClient BackgroundMail::client(QString token, Cancellation cancellation) const
{
    GmailRequestPacer* pacer = options_.pacer ? options_.pacer : &GmailRequestPacer::shared();
    return GmailClient(std::move(token), options_.session, pacer, options_.gmailHost, std::move(cancellation));
}

QCoro::Task<void> BackgroundMail::monitor(Cancellation cancellation)
{
    monitoring_ = true;
    const Cancellation alive = lifetime_;
    const ContinuousClock& clock = *options_.clock;
    while (!cancellation.isCancelled()) {
        const ContinuousClock::Instant deadline = clock.now() + options_.interval;
        Q_EMIT checkStarted();
        // The notification service asks no permission: every pass checks.
        std::exception_ptr failure;
        try {
            co_await checkMail(cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.isCancelled())
            co_return;
        // The helper has no window: the move of the quota ledger into memory is logged, once.
        GmailRequestPacer* pacer = options_.pacer ? options_.pacer : &GmailRequestPacer::shared();
        if (const std::optional<QString> ledgerFailure = pacer->takeLedgerFailure())
            qCWarning(gmailLog).noquote() << QStringLiteral("Quota Gmail suivi en mémoire : %1").arg(*ledgerFailure);
        if (failure) {
            if (isCancellation(failure)) {
                if (cancellation.isCancelled())
                    break;
            } else {
                qCCritical(gmailLog).noquote() << QStringLiteral("Échec de la vérification Gmail : %1").arg(describe(failure));
            }
        }
        Q_EMIT checkEnded();
        const ContinuousClock::Instant wake = std::max(deadline, clock.now());
        try {
            co_await clock.sleepUntil(wake, cancellation);
        } catch (...) {
            if (alive.isCancelled())
                co_return;
            break;
        }
        if (alive.isCancelled())
            co_return;
    }
    monitoring_ = false;
    Q_EMIT monitoringEnded();
}

QCoro::Task<void> BackgroundMail::checkMail(Cancellation cancellation)
{
    cancellation.check();
    const Cancellation alive = lifetime_;
    // A fresh sign-in each time, holding no token: nothing of a check outlives it.
    GoogleAuth auth(options_.auth);
    const QString keychainService = options_.auth.keychainService;
    const std::optional<GoogleAuth::Account> copy = co_await GoogleAuth::Account::loadForNotifications(keychainService);
    alive.check();
    if (!copy || !copy->cacheKey)
        co_return;  // notifications are off, or the window never opened the account
    auth.setAccount(copy);
    const QString account = *copy->cacheKey;

    bool expired = false;
    try {
        const QString token = co_await auth.token(false);
        alive.check();
        const GmailClient gmail = client(token, cancellation);
        co_await checkMail(gmail, account, cancellation);
    } catch (const GmailError& error) {
        if (!error.isStatus(401))
            throw;
        expired = true;
    }
    alive.check();
    if (expired) {
        const QString token = co_await auth.token(true);
        alive.check();
        const GmailClient gmail = client(token, cancellation);
        co_await checkMail(gmail, account, cancellation);
    }
}

QCoro::Task<void> BackgroundMail::checkMail(GmailClient client, QString account, Cancellation cancellation)
{
    // (Arguments of co_await calls are named first throughout: GCC 12 destroys temporaries in
    // those expressions twice.)
    const Cancellation alive = lifetime_;
    const std::optional<NotificationCheckpoint> saved = co_await runInPool(loadCheckpoint);
    alive.check();
    if (!saved || saved->account != account) {
        co_await establishBaseline(client, account, cancellation);
        co_return;
    }

    InboxArrivals arrivals;
    bool historyExpired = false;
    try {
        arrivals = co_await client.inboxArrivals(saved->cursor);
    } catch (const GmailError& error) {
        if (!error.isStatus(404))
            throw;
        historyExpired = true;
    }
    alive.check();
    if (historyExpired) {
        co_await establishBaseline(client, account, cancellation);
        co_return;
    }

    NotificationCheckpoint progress = *saved;
    for (const QString& id : arrivals.ids) {
        if (progress.processed.contains(id))
            continue;
        const std::optional<IncomingMail> mail = co_await client.incomingMail(id);
        alive.check();
        if (mail)
            co_await deliver(*mail, account, cancellation);
        progress.processed.insert(id);
        co_await saveCheckpoint(progress);
        alive.check();
    }
    const NotificationCheckpoint done{account, arrivals.cursor, {}};
    co_await saveCheckpoint(done);
    qCInfo(gmailLog).noquote() << QStringLiteral("Vérification Gmail terminée");
}

QCoro::Task<void> BackgroundMail::establishBaseline(GmailClient client, QString account, Cancellation cancellation)
{
    const MailboxProfile profile = co_await client.mailboxProfile();
    cancellation.check();
    // The token must belong to the mailbox the copy names.
    if (accountKey(profile.emailAddress) != account)
        throw SignInError::expired();
    const NotificationCheckpoint baseline{account, profile.historyId, {}};
    co_await saveCheckpoint(baseline);
    qCInfo(gmailLog).noquote() << QStringLiteral("Point de départ Gmail enregistré");
}

QCoro::Task<void> BackgroundMail::deliver(IncomingMail mail, QString account, Cancellation cancellation)
{
    cancellation.check();
    const Cancellation alive = lifetime_;
    // Switched off, or another account, since the check began: end it quietly.
    const QString keychainService = options_.auth.keychainService;
    const std::optional<GoogleAuth::Account> copy = co_await GoogleAuth::Account::loadForNotifications(keychainService);
    alive.check();
    if (!copy || !copy->cacheKey || *copy->cacheKey != account)
        throw CancellationError();
    const QString identifier = account + QLatin1Char('.') + mail.id;
    if (center_.isShown(identifier))
        co_return;
    cancellation.check();
    co_await center_.post(identifier, mail.sender, mail.subject);
    alive.check();
    qCInfo(gmailLog).noquote() << QStringLiteral("Notification acceptée par le système");
}

}  // namespace veltrona
