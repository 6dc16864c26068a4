/*
 * Holds both ends of the background mail helper. In the helper process, runHelper() either carries
 * out one command word on the autostart entry and answers by exit status, or stays up as the mail
 * checker until asked to quit. On the calling side, run() launches that same program with a word
 * and reads the status back; status(), enable() and disable() build on it. enable() writes the
 * keyring copy before registering, because the checker reads its account from there, and disable()
 * removes both again along with the checkpoint.
 */
#include "background/BackgroundMailService.h"

#include "auth/GoogleAuth.h"
#include "auth/SignInError.h"
#include "background/BackgroundLog.h"
#include "background/BackgroundMail.h"
#include "background/NotificationCheckpoint.h"
#include "platform/AppIdentity.h"
#include "platform/ChildProcess.h"
#include "platform/Concurrent.h"
#include "platform/Files.h"
#include "platform/HelperPresence.h"
#include "platform/ProgramIdentity.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace veltrona {

namespace {

constexpr char commandOption[] = "--notification-service";
// Exit status of a refused change or an unknown command word.
constexpr int usageStatus = 64;

// Bumped whenever the copy's record changes shape.
constexpr char keychainRevision[] = "1";

QString& helperOverride()
{
    static QString path;
    return path;
}

std::optional<QDBusConnection>& busOverride()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}

// Runs inside the helper, so the path it registers is the helper's own. For a status command the
// exit code is the number of the status, which status() casts back; a change answers 0, or 64 when
// it threw.
int runCommand(BackgroundMailService::Command command)
{
    const AutostartEntry entry = BackgroundMailService::helperEntry(program::executablePath());
    using Command = BackgroundMailService::Command;
    if (command == Command::status)
        return static_cast<int>(entry.status());
    try {
        if (command == Command::register_)
            entry.enable();
        else
            entry.remove();
        return 0;
    } catch (const std::exception& error) {
        qCCritical(serviceLog).noquote() << QStringLiteral("Échec du réglage d’ouverture : %1").arg(describe(error));
        return usageStatus;
    }
}

// The status a command's run answers: its exit status when it exited below the refusal status.
std::optional<int> answeredStatus(const ChildExit& exit)
{
    // For example, exit status 1 is passed on, while 64, a higher status or an end other than a
    // normal exit gives nothing, which run() turns into BackgroundMailError.
    if (exit.kind == ChildExit::Kind::exited && exit.status < usageStatus)
        return exit.status;
    return std::nullopt;
}

int runBackground(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    program::applyApplicationNames();

    // The presence is claimed before the mail object exists, so a second helper leaves without
    // having checked or posted anything.
    HelperPresence presence(helperIdentifier());
    switch (presence.claim()) {
    case HelperPresence::Claim::claimed:
        break;
    case HelperPresence::Claim::taken:
        // One helper per session is enough; a second one would post every notification twice.
        qCInfo(serviceLog).noquote() << QStringLiteral("Veltrona Notifications est déjà en cours d’exécution.");
        return 0;
    case HelperPresence::Claim::noBus:
        qCCritical(serviceLog).noquote() << QStringLiteral("Bus de session introuvable : Veltrona Notifications ne pourra pas être arrêté par Veltrona.");
        break;
    }
    // Queued, so that a request arriving before exec() waits for the event loop; a quit() called
    // earlier would have no effect.
    QObject::connect(&presence, &HelperPresence::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    BackgroundMail delegate;
    delegate.applicationDidFinishLaunching();
    app.exec();
    delegate.applicationWillTerminate();
    // Let the cancelled check unwind (it waits for queued wake-ups) before the objects go away.
    if (delegate.isMonitoring()) {
        QEventLoop loop;
        QObject::connect(&delegate, &BackgroundMail::monitoringEnded, &loop, &QEventLoop::quit);
        // A check that has not unwound after 5 seconds no longer holds up the exit.
        QTimer::singleShot(std::chrono::seconds(5), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return 0;
}

}  // namespace

QString BackgroundMailError::description() const
{
    return QStringLiteral("Le système n’a pas pu modifier l’ouverture automatique de Veltrona Notifications.");
}

QString BackgroundMailService::rawValue(Command command)
{
    switch (command) {
    case Command::status:
        return QStringLiteral("status");
    case Command::register_:
        return QStringLiteral("register");
    case Command::unregister:
        return QStringLiteral("unregister");
    }
    return {};
}

std::optional<BackgroundMailService::Command> BackgroundMailService::command(const QString& word)
{
    for (Command candidate : {Command::status, Command::register_, Command::unregister}) {
        if (word == rawValue(candidate))
            return candidate;
    }
    return std::nullopt;
}

AutostartEntry BackgroundMailService::helperEntry(const QString& program)
{
    return AutostartEntry(helperIdentifier(), program, QStringLiteral("Veltrona Notifications"));
}

// The log format is set first, so that a failed command's lines carry the helper's name too. The
// option followed by exactly one word makes a command, and an unknown word ends with 64; all other
// arguments lead to the background run.
int BackgroundMailService::runHelper(int argc, char** argv)
{
    installHelperLogFormat();
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String(commandOption)) {
        const std::optional<Command> word = command(QString::fromLocal8Bit(argv[2]));
        if (!word)
            return usageStatus;
        return runCommand(*word);
    }
    return runBackground(argc, argv);
}

QString BackgroundMailService::helperExecutable()
{
    if (!helperOverride().isEmpty())
        return helperOverride();
    return program::siblingExecutable(QLatin1String(program::helperExecutableName));
}

void BackgroundMailService::setHelperExecutable(QString path)
{
    helperOverride() = std::move(path);
}

QCoro::Task<int> BackgroundMailService::run(Command command)
{
    const QStringList arguments{QLatin1String(commandOption), rawValue(command)};
    const ChildExit exit = co_await runChildProcess(helperExecutable(), arguments, commandTimeout);
    if (const std::optional<int> status = answeredStatus(exit))
        co_return *status;
    throw BackgroundMailError();
}

// Answers notFound both for a failed run and for a number outside 0 to notFound, so callers need
// not handle a failed launch and the final cast gets only numbers in range.
QCoro::Task<BackgroundMailService::LoginItemStatus> BackgroundMailService::status()
{
    int raw = static_cast<int>(LoginItemStatus::notFound);
    try {
        raw = co_await run(Command::status);
    } catch (const std::exception&) {
        co_return LoginItemStatus::notFound;
    }
    if (raw < 0 || raw > static_cast<int>(LoginItemStatus::notFound))
        co_return LoginItemStatus::notFound;
    co_return static_cast<LoginItemStatus>(raw);
}

QCoro::Task<void> BackgroundMailService::startIfEnabled()
{
    // (Results and arguments go through locals: GCC 12 miscompiles co_await inside a condition
    // and destroys temporaries of a co_await expression twice.)
    const LoginItemStatus current = co_await status();
    if (current != LoginItemStatus::enabled)
        co_return;
    const QString name = helperIdentifier();
    const QDBusConnection connection = bus();
    // If another helper claims the name after this answer, the one launched below finds it taken
    // and exits with 0.
    const bool running = co_await HelperPresence::isRunning(name, connection);
    if (running)
        co_return;
    // A helper that fails to start is started again at the next login.
    startDetachedProcess(helperExecutable());
}

void BackgroundMailService::stopRunningHelpers()
{
    HelperPresence::requestQuit(helperIdentifier(), bus());
}

QDBusConnection BackgroundMailService::bus()
{
    return busOverride() ? *busOverride() : QDBusConnection::sessionBus();
}

void BackgroundMailService::setBus(std::optional<QDBusConnection> bus)
{
    busOverride() = std::move(bus);
}

QString BackgroundMailService::revision()
{
    return QString::fromLatin1(keychainRevision);
}

QCoro::Task<void> BackgroundMailService::updateKeychain(GoogleAuth& auth)
{
    const QString helper = helperExecutable();
    // The helper file and the account are both checked before the keyring is written, so a failed
    // check leaves the existing copy as it was.
    if (revision().isEmpty() || helper.isEmpty() || !files::isFile(helper))
        throw FileError(FileError::Kind::Read, helper, QString::fromLocal8Bit(std::strerror(ENOENT)));
    const std::optional<GoogleAuth::Account> account = auth.account();
    // A copy without a cache key would be of no use: the helper's check ends at once when it finds
    // none.
    if (!account || !account->cacheKey)
        throw SignInError::expired();
    const QString currentRevision = revision();
    const QString keychainService = auth.options().keychainService;
    co_await account->saveForNotifications(helper, currentRevision, keychainService);
}

QCoro::Task<void> BackgroundMailService::enable(GoogleAuth& auth)
{
    const QString keychainService = auth.options().keychainService;
    // Comes before the registration so that a helper started afterwards finds its account. A throw
    // here leaves the autostart entry untouched.
    co_await updateKeychain(auth);

    // co_await is not allowed inside a catch block, so the exception is kept and dealt with after
    // it.
    std::exception_ptr refused;
    try {
        co_await run(Command::register_);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // The registration may be in place all the same.
        const LoginItemStatus first = co_await status();
        bool inPlace = first == LoginItemStatus::enabled;
        if (!inPlace) {
            const LoginItemStatus second = co_await status();
            inPlace = second == LoginItemStatus::requiresApproval;
        }
        // Neither answer showed the entry in place: the copy written above is taken back before
        // the caller gets the original failure.
        if (!inPlace) {
            co_await GoogleAuth::Account::removeNotificationAccess(keychainService);
            std::rethrow_exception(refused);
        }
    }
    co_await startIfEnabled();
}

QCoro::Task<void> BackgroundMailService::disable(QString keychainService)
{
    const LoginItemStatus first = co_await status();
    bool registered = first == LoginItemStatus::enabled;
    if (!registered) {
        const LoginItemStatus second = co_await status();
        registered = second == LoginItemStatus::requiresApproval;
    }
    // When unregistering throws, the steps below do not run, so the copy, the running helpers and
    // the checkpoint stay.
    if (registered)
        co_await run(Command::unregister);
    co_await GoogleAuth::Account::removeNotificationAccess(keychainService);
    stopRunningHelpers();
    auto removeCheckpoint = [] { NotificationCheckpoint::remove(); };
    // Without a checkpoint, a later start sets a new baseline, so mail that came in meanwhile is
    // not announced.
    co_await runInPool(removeCheckpoint);
}

QCoro::Task<void> BackgroundMailService::disable()
{
    const QString keychainService = applicationIdentifier();
    co_await disable(keychainService);
}

QCoro::Task<void> BackgroundMailService::migrateLoginItem(GoogleAuth& auth)
{
    Q_UNUSED(auth);
    co_return;
}

// Renews the copy from the current account without registering anything. A throw from
// updateKeychain() also keeps the helper from being started.
QCoro::Task<void> BackgroundMailService::refresh(GoogleAuth& auth)
{
    co_await updateKeychain(auth);
    co_await startIfEnabled();
}

}  // namespace veltrona
