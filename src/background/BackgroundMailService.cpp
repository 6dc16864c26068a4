#include "background/BackgroundMailService.h"

#include "background/BackgroundLog.h"
#include "background/BackgroundMail.h"
#include "platform/AppIdentity.h"
#include "platform/ChildProcess.h"
#include "platform/HelperPresence.h"
#include "platform/ProgramIdentity.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace veltrona {

namespace {

constexpr char commandOption[] = "--notification-service";
// Exit status of a refused change or an unknown command word.
constexpr int usageStatus = 64;

QString& helperOverride()
{
    static QString path;
    return path;
}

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

int runBackground(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    program::applyApplicationNames();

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
    QObject::connect(&presence, &HelperPresence::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    BackgroundMail delegate;
    delegate.applicationDidFinishLaunching();
    app.exec();
    delegate.applicationWillTerminate();
    // Let the cancelled check unwind (it waits for queued wake-ups) before the objects go away.
    if (delegate.isMonitoring()) {
        QEventLoop loop;
        QObject::connect(&delegate, &BackgroundMail::monitoringEnded, &loop, &QEventLoop::quit);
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
    if (exit.kind == ChildExit::Kind::exited && exit.status < usageStatus)
        co_return exit.status;
    throw BackgroundMailError();
}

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
    // (Results go through locals: GCC 12 miscompiles co_await inside a condition.)
    const LoginItemStatus current = co_await status();
    if (current != LoginItemStatus::enabled)
        co_return;
    const bool running = co_await HelperPresence::isRunning(helperIdentifier());
    if (running)
        co_return;
    // A helper that fails to start is started again at the next login.
    startDetachedProcess(helperExecutable());
}

void BackgroundMailService::stopRunningHelpers()
{
    HelperPresence::requestQuit(helperIdentifier());
}

}  // namespace veltrona
