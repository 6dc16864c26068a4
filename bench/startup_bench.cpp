// Start-up of the real program on a display of its own: the time from starting the process to
// the first painted root screen, and the resident memory once it is shown (no letter opened, so
// the web engine has not started). The mailbox case restores an account with three 50-row folder
// snapshots while the loopback "Google" answers nothing, so only local work counts.
//
// The keyring item it writes belongs to the session it runs in: run it through scripts/run-bench,
// which gives it a private session bus and a throw-away keyring.
#include "app/PrivateDisplay.h"
#include "auth/GoogleAuth.h"
#include "platform/Keyring.h"
#include "store/ConversationCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <optional>

using namespace veltrona;
using veltrona::test::PrivateDisplay;

namespace {

// Holds every connection open without answering: Google that never replies.
class SilentServer {
public:
    SilentServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                socket->setParent(&server_);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

bool spin(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

Conversation row(const QString& folder, int i)
{
    Conversation c;
    c.id = folder + QString::number(i);
    c.subject = QStringLiteral("Objet %1 du dossier %2").arg(i).arg(folder);
    c.correspondent = QStringLiteral("Correspondant %1").arg(i);
    c.snippet = QStringLiteral("Quelques mots du message %1, assez pour remplir la ligne d’aperçu.").arg(i);
    c.date = QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-i * 3600);
    c.unread = i % 4 == 0;
    c.messageIDs = {c.id + "m"};
    c.recipientContacts = QList<RecipientContact>();
    return c;
}

long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Startup {
    QTemporaryDir dir;
    PrivateDisplay display;
    SilentServer google;
    std::unique_ptr<QProcess> program;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", display.name());
        environment.insert("HOME", dir.path() + "/home");
        environment.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        environment.insert("XDG_CACHE_HOME", dir.path() + "/cache");
        environment.insert("XDG_DATA_HOME", dir.path() + "/data");
        environment.insert("VELTRONA_GOOGLE_BASE_URL", google.url());
        return environment;
    }

    void start()
    {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment());
        program->setProgram(VELTRONA_EXECUTABLE_PATH);
        program->start();
        program->waitForStarted(10000);
    }

    void stop()
    {
        if (!program)
            return;
        program->terminate();
        if (!program->waitForFinished(10000))
            program->kill();
        program->waitForFinished(10000);
        program.reset();
    }

    // The screen once it no longer changes.
    QImage settled()
    {
        QImage last = display.grab();
        for (int i = 0; i < 40; ++i) {
            QThread::msleep(250);
            QCoreApplication::processEvents();
            QImage now = display.grab();
            if (now == last && test::differingShare(now, QImage(now.size(), now.format())) > 0.05)
                return now;
            last = now;
        }
        return last;
    }
};

void writeAccount(Startup& startup)
{
    const QString email = QStringLiteral("banc@exemple.fr");
    const QString key = ConversationCache::accountKey(email);
    const ConversationCache cache(startup.dir.path() + "/cache/app.veltrona.Veltrona");
    const std::pair<MailFolder, QString> folders[] = {
        {MailFolder::inbox, "i"}, {MailFolder::sent, "s"}, {MailFolder::archived, "a"}};
    for (const auto& [folder, prefix] : folders) {
        ConversationCache::Snapshot snapshot;
        snapshot.historyID = "1000";
        snapshot.logoDomainsResolved = true;
        for (int i = 0; i < ConversationCache::snapshotLimit; ++i)
            snapshot.conversations.append(row(prefix, i));
        cache.saveSnapshot(snapshot, key, folder);
    }
    GoogleAuth::Account account{{QStringLiteral("1-banc.apps.googleusercontent.com"), std::nullopt}, "1//banc"};
    account.sendGranted = true;
    account.modifyGranted = true;
    account.profileGranted = true;
    account.cacheKey = key;
    account.email = email;
    wait([](GoogleAuth::Account a) -> QCoro::Task<bool> {
        co_await a.save();
        co_return true;
    }(account));
}

void removeAccount()
{
    wait(keyring::remove(GoogleAuth::Account::keychainQuery()));
}

void measure(benchmark::State& state, bool withAccount)
{
    if (qgetenv("VELTRONA_BENCH_PRIVATE_SESSION") != "1") {
        state.SkipWithError("run through scripts/run-bench (private session bus and keyring)");
        return;
    }
    Startup startup;
    if (!startup.display.isOpen()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    removeAccount();
    if (withAccount)
        writeAccount(startup);

    // A first run shows what the finished screen looks like.
    startup.start();
    const QImage reference = startup.settled();
    startup.stop();

    long rss = 0;
    for (auto _ : state) {
        const QImage blank = startup.display.grab();
        QElapsedTimer timer;
        startup.start();
        timer.start();
        const bool shown = spin([&] { return test::differingShare(startup.display.grab(), reference) < 0.02; }, 20000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!shown) {
            state.SkipWithError("the screen never matched the first run's");
            startup.stop();
            break;
        }
        state.SetIterationTime(seconds);
        QThread::msleep(300);
        rss = residentKiB(startup.program->processId());
        startup.stop();
        // The next run starts from an empty screen.
        spin([&] { return test::differingShare(startup.display.grab(), blank) < 0.001; }, 5000);
    }
    state.counters["resident_MiB"] = double(rss) / 1024.0;
    removeAccount();
}

void StartupToMailboxWithSnapshots(benchmark::State& state)
{
    measure(state, true);
}

void StartupToWelcomeScreen(benchmark::State& state)
{
    measure(state, false);
}

}  // namespace

BENCHMARK(StartupToMailboxWithSnapshots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StartupToWelcomeScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
