// How the real program ends when it is not asked through its own "Quitter": a signal from the
// system or a terminal, a display that goes away, or no display at all. What is typed must be on
// disk afterwards, and without a display the program says why it cannot start.

#include "app/PrivateDisplay.h"
#include "store/Drafts.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace veltrona;
using namespace veltrona::test;

namespace {

const QString noDisplayLine = QStringLiteral("Veltrona a besoin d’une session graphique : aucun affichage n’est accessible.");

QProcessEnvironment privateEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        environment.remove(name);
    environment.insert("HOME", dir.path() + "/home");
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(folder, dir.path() + "/" + QString::fromLatin1(folder).toLower());
    // Nothing may reach a real Google host.
    environment.insert("VELTRONA_GOOGLE_BASE_URL", "http://127.0.0.1:9");
    return environment;
}

// The drafts the program left in the demo mailbox's folder.
QStringList demoDrafts(const QTemporaryDir& dir)
{
    QStringList found;
    QDirIterator it(dir.path() + "/xdg_data_home", {"*.plist"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).dir().dirName() == "demo")
            found.push_back(path);
    }
    return found;
}

}  // namespace

class ProcessEnd : public ::testing::Test {
protected:
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    // A fresh display for each start: a window that appears where another program's has just
    // gone does not always get the keyboard focus without a window manager.
    std::unique_ptr<PrivateDisplay> display = std::make_unique<PrivateDisplay>();
    QProcess program;

    ~ProcessEnd() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    // The program on the test's display, in the demo mailbox (reached through the menu bar from
    // the keyboard), with a new message whose To field holds typed text not yet written.
    void startTyping()
    {
        ASSERT_TRUE(display->isOpen());
        QProcessEnvironment environment = privateEnvironment(*dir);
        environment.insert("DISPLAY", display->name());
        program.setProcessEnvironment(environment);
        program.setProgram(VELTRONA_EXECUTABLE_PATH);
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(display->waitForWindow("Veltrona", 30000));
        QTest::qWait(1000);
        // Alt alone enters the menu bar: the second menu ("Fichier") holds the demo first.
        display->key(XK_Alt_L);
        display->key(XK_Right);
        display->key(XK_Down);
        display->key(XK_Return);
        // Long enough for the idle mailbox to start the web engine, which takes over the end
        // signals as it starts: the program must have them back.
        QTest::qWait(3500);
        const QImage mailbox = display->grab();
        display->key(XK_n, true);
        QTest::qWait(1500);
        // The typing is seen on screen before the test goes on: on a loaded machine the keys can
        // still be on their way when the test ends the program, and then there is nothing to save.
        // The composer settled first (its card may still be moving in on a loaded machine), and
        // shown: a program too busy to draw looks as still as one that is done, and letters typed
        // before the composer takes the keyboard go elsewhere.
        QImage before = display->grab();
        QElapsedTimer settling;
        settling.start();
        bool composerShown = false;
        for (;;) {
            QTest::qWait(200);
            QImage now = display->grab();
            const bool still = differingShare(before, now) < 80.0 / std::max<qsizetype>(1, qsizetype(now.width()) * now.height());
            // The card and the shade over the mailbox change far more than this.
            composerShown = differingShare(mailbox, now) > 0.05;
            before = std::move(now);
            if ((still && composerShown) || settling.elapsed() > 10000)
                break;
        }
        typingSeen = composerShown && typeSeen("ana", before);
    }

    // Types three letters and waits until they are drawn over `before`.
    bool typeSeen(const QString& letters, const QImage& before)
    {
        display->type(letters);
        QElapsedTimer typed;
        typed.start();
        // More pixels than the caret's blinking changes: three letters drawn.
        const double lettersDrawn = 80.0 / std::max<qsizetype>(1, qsizetype(before.width()) * before.height());
        bool seen = false;
        while (!seen && typed.elapsed() < 5000) {
            seen = differingShare(before, display->grab()) >= lettersDrawn;
            if (!seen)
                QTest::qWait(10);
        }
        return seen;
    }

    // Whether the last start's typing showed on screen: keys that went nowhere (a composer that
    // did not open, a window without the keyboard) leave nothing to save.
    bool typingSeen = false;

    // Typing caught before the draft's own write, which comes half a second after the last key:
    // on a slow machine (a sanitizer build, many tests at once) that moment can pass before the
    // test sees the typing, or the typing may not show at all, and then the program is started
    // again. False after three misses.
    bool typingNotYetWritten()
    {
#if defined(__SANITIZE_ADDRESS__)
        // A sanitized program answers keys too slowly for the test to see the typing and act
        // within that half second; the plain build runs these cases.
        return false;
#endif
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (const QString& stale : demoDrafts(*dir))
                QFile::remove(stale);
            startTyping();
            if (::testing::Test::HasFatalFailure())
                return false;
            if (typingSeen && demoDrafts(*dir).isEmpty())
                return true;
            program.kill();
            program.waitForFinished(10000);
            display = std::make_unique<PrivateDisplay>();
        }
        return false;
    }
};

TEST_F(ProcessEnd, EndSignalsEndTheProgramAsQuitDoesWithTheDraftWritten)
{
    struct Case {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!typingNotYetWritten()) {
            ASSERT_FALSE(HasFatalFailure());
            GTEST_SKIP() << "the typing was never caught before its own write";
        }
        ::kill(static_cast<pid_t>(program.processId()), c.signal);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(demoDrafts(*dir).size(), 1) << program.readAllStandardError().toStdString();
        // Each case from a fresh start: its own display and folders.
        display = std::make_unique<PrivateDisplay>();
        dir = std::make_unique<QTemporaryDir>();
    }
}

// Started as nohup starts it, with SIGHUP ignored: a hang-up does not end it, even after the web
// engine has taken the signals over and the program has taken them back. What is typed after the
// hang-up is in the draft that SIGTERM then writes.
TEST_F(ProcessEnd, AHangUpIgnoredAtStartStaysIgnored)
{
    program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    if (!typingNotYetWritten()) {
        ASSERT_FALSE(HasFatalFailure());
        GTEST_SKIP() << "the typing was never caught before its own write";
    }
    const QImage before = display->grab();
    ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
    // Keys sent after the signal, drawn by the program: it has read its events since.
    ASSERT_TRUE(typeSeen("bcd", before));
    ASSERT_TRUE(typeSeen("efg", display->grab()));
    EXPECT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList drafts = demoDrafts(*dir);
    ASSERT_EQ(drafts.size(), 1);
    QFile file(drafts.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(SavedDraft::fromPropertyList(file.readAll()).fields.recipients, "anabcdefg");
}

TEST_F(ProcessEnd, ALostDisplayStillLeavesTheDraftOnDisk)
{
    if (!typingNotYetWritten()) {
        ASSERT_FALSE(HasFatalFailure());
        GTEST_SKIP() << "the typing was never caught before its own write";
    }
    display->kill();
    ASSERT_TRUE(program.waitForFinished(30000));
    // Which part notices the broken connection first (Qt's own reader or the web engine's, once
    // it has started) decides the status; what matters is that the program ends without a crash
    // and with the draft written.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demoDrafts(*dir).size(), 1) << program.readAllStandardError().toStdString();
}

// Without a display the window cannot start: one line says so and the status is not zero, with no
// abort. The background helper needs no display and still answers.
TEST(NoDisplay, TheProgramSaysItNeedsAGraphicalSession)
{
    QTemporaryDir dir;
    QTemporaryDir runtime;
    struct Case {
        const char* name;
        QStringList variables;
    } cases[] = {
        {"no display at all", {}},
        {"an X display that is not there", {"DISPLAY=:187"}},
        {"a Wayland session without its compositor", {"XDG_SESSION_TYPE=wayland", "XDG_RUNTIME_DIR=" + runtime.path()}},
        {"Wayland asked for, not there", {"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + runtime.path()}},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = privateEnvironment(dir);
        for (const QString& variable : c.variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(VELTRONA_EXECUTABLE_PATH, QStringList{});
        ASSERT_TRUE(program.waitForFinished(30000)) << c.name;
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name << errors.toStdString();
        EXPECT_NE(program.exitCode(), 0) << c.name;
        EXPECT_EQ(errors.count(noDisplayLine), 1) << c.name << errors.toStdString();
        EXPECT_FALSE(errors.contains("Reinstalling")) << c.name;
    }

    // The helper beside the program answers its command line without a display.
    QProcess helper;
    helper.setProcessEnvironment(privateEnvironment(dir));
    helper.start(QFileInfo(QStringLiteral(VELTRONA_EXECUTABLE_PATH)).absolutePath() + "/veltrona-notifications",
                 {"--notification-service", "status"});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_FALSE(QString::fromUtf8(helper.readAllStandardError()).contains(noDisplayLine));
}
