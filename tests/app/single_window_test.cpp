// The real program runs once per home: a second start brings the running window to the front and
// ends; a start on another home runs a window of its own.
#include "app/PrivateDisplay.h"
#include "background/PrivateBus.h"
#include "support/Async.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace veltrona::test;

namespace {

constexpr unsigned long coverColour = 0xff00ff;

// The program on the test's own display and bus, with `home` for every folder it keeps.
void startProgram(QProcess& program, const QString& home, const PrivateDisplay& display, const PrivateBus& bus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        environment.remove(name);
    environment.insert("DISPLAY", display.name());
    environment.insert("HOME", home);
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(folder, home + "/" + QString::fromLatin1(folder).toLower());
    // Nothing may reach a real Google host.
    environment.insert("VELTRONA_GOOGLE_BASE_URL", "http://127.0.0.1:9");
    bus.addTo(environment);
    program.setProcessEnvironment(environment);
    program.setProgram(VELTRONA_EXECUTABLE_PATH);
    program.start();
}

int programWindows(const PrivateDisplay& display)
{
    return int(display.windowTitles().count(QStringLiteral("Veltrona")));
}

// The share of the screen still showing the cover.
double coveredShare(const QImage& screen)
{
    qint64 covered = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            covered += (line[x] & 0xffffffu) == coverColour;
    }
    return double(covered) / double(qint64(screen.width()) * screen.height());
}

struct Programs {
    std::vector<std::unique_ptr<QProcess>> all;
    QProcess& add()
    {
        all.push_back(std::make_unique<QProcess>());
        return *all.back();
    }
    ~Programs()
    {
        for (auto& program : all) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(10000);
            }
        }
    }
};

}  // namespace

TEST(SingleWindow, ASecondStartOnTheSameHomeRaisesTheRunningWindowAndEnds)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isConnected());
    PrivateDisplay display;
    ASSERT_TRUE(display.isOpen());
    QTemporaryDir dir;
    Programs programs;

    QProcess& first = programs.add();
    startProgram(first, dir.filePath("home"), display, bus);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(display.waitForWindow("Veltrona", 60000));
    ASSERT_TRUE(spinUntil([&] { return bus.connection().interface()->isServiceRegistered("app.veltrona.Veltrona").value(); },
                          20000));
    // The window goes under another that fills the screen.
    display.cover(coverColour);
    ASSERT_GT(coveredShare(display.grab()), 0.99);

    QProcess& second = programs.add();
    startProgram(second, dir.filePath("home"), display, bus);
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains("Veltrona est déjà ouvert."));
    // The running window came back over the cover; no second one was opened.
    EXPECT_TRUE(spinUntil([&] { return coveredShare(display.grab()) < 0.5; }, 20000)) << "the window stayed under";
    EXPECT_EQ(programWindows(display), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another home has a window of its own, although the first holds the name on this bus.
    QProcess& elsewhere = programs.add();
    startProgram(elsewhere, dir.filePath("other"), display, bus);
    ASSERT_TRUE(elsewhere.waitForStarted(10000));
    EXPECT_TRUE(spinUntil([&] { return programWindows(display) == 2; }, 60000));
    EXPECT_EQ(elsewhere.state(), QProcess::Running);
}

// A home held by a copy that does not answer (one stopped, or a process holding the lock with
// no window on this bus) gets no second window: the later start says so in an alert, which a
// key closes, and ends.
TEST(SingleWindow, AStartWhoseHolderDoesNotAnswerSaysSoInAnAlert)
{
    enum class Holder { stoppedCopy, silentProcess };
    for (const Holder holder : {Holder::silentProcess, Holder::stoppedCopy}) {
        SCOPED_TRACE(holder == Holder::stoppedCopy ? "a stopped copy" : "a process holding the lock");
        PrivateBus bus;
        ASSERT_TRUE(bus.isConnected());
        PrivateDisplay display;
        ASSERT_TRUE(display.isOpen());
        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        Programs programs;

        int heldLock = -1;
        QProcess* first = nullptr;
        if (holder == Holder::silentProcess) {
            // This test's own process holds the lock, as the copy would, and answers nobody.
            const QString folder = home + "/xdg_data_home/app.veltrona.Veltrona";
            ASSERT_TRUE(QDir().mkpath(folder));
            heldLock = ::open(QFile::encodeName(folder + "/window.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(heldLock, 0);
            ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0);
        } else {
            first = &programs.add();
            startProgram(*first, home, display, bus);
            ASSERT_TRUE(first->waitForStarted(10000));
            ASSERT_TRUE(display.waitForWindow("Veltrona", 60000));
            ASSERT_TRUE(spinUntil(
                [&] { return bus.connection().interface()->isServiceRegistered("app.veltrona.Veltrona").value(); },
                20000));
            ::kill(static_cast<pid_t>(first->processId()), SIGSTOP);
        }
        const int windowsBefore = programWindows(display);

        QProcess& second = programs.add();
        startProgram(second, home, display, bus);
        ASSERT_TRUE(second.waitForStarted(10000));
        EXPECT_TRUE(spinUntil([&] { return programWindows(display) == windowsBefore + 1; }, 60000))
            << "no alert appeared";
        EXPECT_EQ(second.state(), QProcess::Running);
        // The alert's button takes Return; a mailbox window would stay.
        display.key(XK_Return);
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains("Veltrona est déjà ouvert."));
        EXPECT_EQ(programWindows(display), windowsBefore);

        if (first) {
            ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
            EXPECT_EQ(first->state(), QProcess::Running);
        }
        if (heldLock >= 0)
            ::close(heldLock);
    }
}
