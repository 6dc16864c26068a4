// Start-up of the real program on a display of its own: the time from starting the process to
// the first painted root screen, and the resident memory once it is shown (no letter opened, so
// the web engine has not started). The mailbox case restores an account with three 50-row folder
// snapshots while the loopback "Google" answers nothing, so only local work counts.
//
// VELTRONA_BENCH_SCREENS names a folder for the screens the runs wait for.
//
// The keyring item it writes belongs to the session it runs in: run it through scripts/run-bench,
// which gives it a private session bus and a throw-away keyring.
#include "StartupAccount.h"
#include "app/PrivateDisplay.h"
#include "auth/GoogleAuth.h"
#include "platform/Keyring.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <optional>

using namespace veltrona;
using veltrona::test::PrivateDisplay;
using veltrona::bench::writeStartupAccount;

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

    // The screen once the window shows and has settled: no change for a while, or (the welcome
    // screen plays an animation) two seconds after it first showed.
    QImage settled()
    {
        QImage black(display.grab().size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        if (!spin([&] { return test::differingShare(display.grab(), black) > 0.05; }, 30000))
            return {};
        QImage last = display.grab();
        for (int i = 0; i < 8; ++i) {
            QThread::msleep(250);
            QCoreApplication::processEvents();
            QImage now = display.grab();
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }
};

void writeAccount(Startup& startup)
{
    wait(writeStartupAccount(startup.dir.path() + "/cache"));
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
    if (reference.isNull()) {
        state.SkipWithError("the program showed no window");
        return;
    }
    if (const QByteArray folder = qgetenv("VELTRONA_BENCH_SCREENS"); !folder.isEmpty())
        reference.save(QString::fromLocal8Bit(folder) + (withAccount ? "/mailbox.png" : "/welcome.png"));

    long rss = 0;
    for (auto _ : state) {
        const QImage blank = startup.display.grab();
        QElapsedTimer timer;
        startup.start();
        timer.start();
        // The welcome screen's animation moves a few letters: a looser match.
        const double tolerance = withAccount ? 0.02 : 0.05;
        const bool shown =
            spin([&] { return test::differingShare(startup.display.grab(), reference) < tolerance; }, 20000);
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
