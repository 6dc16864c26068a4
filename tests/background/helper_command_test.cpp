// The helper's command line, run as a real child process in a throw-away home.
#include "HelperFixture.h"
#include "PrivateBus.h"
#include "platform/HelperPresence.h"
#include "support/Async.h"

#include <QDBusConnection>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace veltrona;
using veltrona::test::HelperHome;
using veltrona::test::runProgram;

namespace {

const QString helper = QStringLiteral(helper_program_PATH);
// Only this option followed by exactly one word is a command; other argument lists start the
// background helper, as a later test shows.
const QString option = QStringLiteral("--notification-service");

// Runs one command to its end and returns its exit status. The caller keeps the home, so an entry
// written by one call is still there for the next.
int command(const HelperHome& home, const QString& word)
{
    const auto finished = runProgram(helper, {option, word}, home);
    EXPECT_TRUE(finished.exited) << word.toStdString();
    return finished.status;
}

}  // namespace

TEST(HelperCommand, ExitStatusesThroughRegisterAndUnregister)
{
    HelperHome home;
    // The steps share one home and depend on their order: each starts from the entry the step
    // before left behind. Status answers 0 without an entry and 1 with an enabled one, while
    // register and unregister answer 0 on success.
    struct Step {
        const char* word;
        int status;
        bool entryAfter;
    } steps[] = {
        {"status", 0, false},
        {"unregister", 0, false},  // nothing to remove is no failure
        {"register", 0, true},
        {"status", 1, true},
        {"register", 0, true},  // registering twice keeps one entry
        {"status", 1, true},
        {"unregister", 0, false},
        {"status", 0, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(command(home, QString::fromLatin1(step.word)), step.status) << step.word;
        EXPECT_EQ(QFileInfo::exists(home.entryPath()), step.entryAfter) << step.word;
    }
}

TEST(HelperCommand, RegisteredEntryStartsThisHelperAtLogin)
{
    HelperHome home;
    ASSERT_EQ(command(home, QStringLiteral("register")), 0);
    const QString entry = QString::fromUtf8(home.entry());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Veltrona Notifications\n")));
    // The line breaks on both sides make this match a whole line, so a longer path or another key
    // ending in Exec would not pass. The path is the canonical one, with symbolic links resolved.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + QFileInfo(helper).canonicalFilePath() + QLatin1Char('\n')));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nX-GNOME-Autostart-enabled=true\n")));
    EXPECT_FALSE(entry.contains(QStringLiteral("Hidden=true")));
    // The entry is private to the user, in a folder created for it.
    EXPECT_EQ(QFileInfo(home.entryPath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(HelperCommand, StatusReadsTheUsersChoiceInTheEntry)
{
    const QString program = QFileInfo(helper).canonicalFilePath();
    // Expected statuses are 1 for an enabled entry, 2 for one the user has switched off and 3 when
    // Exec is absent or names a program that does not exist. Keys count only inside the Desktop
    // Entry group: Hidden=true under Desktop Action x leaves the status at 1.
    struct Case {
        const char* name;
        QByteArray entry;
        int status;
    } cases[] = {
        {"enabled", "[Desktop Entry]\nType=Application\nExec=" + program.toUtf8() + "\n", 1},
        {"hidden", "[Desktop Entry]\nExec=" + program.toUtf8() + "\nHidden=true\n", 2},
        {"switched off", "[Desktop Entry]\nExec=" + program.toUtf8() + "\nX-GNOME-Autostart-enabled=false\n", 2},
        {"switched on again", "[Desktop Entry]\nExec=" + program.toUtf8() + "\nX-GNOME-Autostart-enabled=true\nHidden=false\n", 1},
        {"key in another group", "[Desktop Entry]\nExec=" + program.toUtf8() + "\n[Desktop Action x]\nHidden=true\n", 1},
        {"program moved away", "[Desktop Entry]\nExec=/nonexistent/veltrona-notifications\n", 3},
        {"no program", "[Desktop Entry]\nType=Application\n", 3},
    };
    for (const Case& c : cases) {
        HelperHome home;
        home.writeEntry(c.entry);
        EXPECT_EQ(command(home, QStringLiteral("status")), c.status) << c.name;
    }
}

TEST(HelperCommand, UnknownWordsExitWith64WithoutALogLine)
{
    HelperHome home;
    // Words are matched exactly, so a different case, an empty word or a trailing space is enough
    // to be unknown.
    for (const char* word : {"Status", "REGISTER", "", "enable", "status "}) {
        const auto finished = runProgram(helper, {option, QString::fromLatin1(word)}, home);
        EXPECT_TRUE(finished.exited);
        EXPECT_EQ(finished.status, 64) << word;
        EXPECT_TRUE(finished.errors.isEmpty()) << word;
    }
    // In particular, REGISTER must not have created an entry.
    EXPECT_FALSE(QFileInfo::exists(home.entryPath()));
}

TEST(HelperCommand, RefusedChangesAreLoggedAndExitWith64)
{
    struct Case {
        const char* name;
        const char* word;
        // Puts an obstacle in the fresh home before the helper runs, so that the change itself
        // fails rather than the command word.
        std::function<void(const HelperHome&)> prepare;
    } cases[] = {
        {"autostart folder is a file", "register",
            [](const HelperHome& home) {
                // The parent folder must exist first, or the file that takes the autostart
                // folder's place could not be created.
                QDir().mkpath(home.configHome());
                QFile file(home.autostartFolder());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }},
        {"entry is a folder", "unregister",
            [](const HelperHome& home) { QDir().mkpath(home.entryPath() + QStringLiteral("/inside")); }},
    };
    for (const Case& c : cases) {
        HelperHome home;
        c.prepare(home);
        const auto finished = runProgram(helper, {option, QString::fromLatin1(c.word)}, home);
        EXPECT_TRUE(finished.exited) << c.name;
        EXPECT_EQ(finished.status, 64) << c.name;
        const QString log = QString::fromUtf8(finished.errors);
        // Unknown words also exit with 64, so this log line is what tells a refused change apart
        // from them. Only the fixed beginning is compared; the details after it are left open.
        EXPECT_TRUE(log.contains(QStringLiteral("[Service] error: Échec du réglage d’ouverture : "))) << c.name << ": " << log.toStdString();
    }
}

// A helper started in a throw-away home on a bus of the test's own.
struct RunningHelper {
    // Members are destroyed in reverse order: the process goes first, and QProcess kills it if it
    // is still running, then the bus, then the home it was using.
    HelperHome home;
    test::PrivateBus bus;
    QProcess process;

    // The bus has to be added before the environment is handed over, because QProcess takes a
    // copy. The call returns without waiting for the helper to be up.
    void start(const QStringList& arguments)
    {
        QProcessEnvironment env = home.environment();
        bus.addTo(env);
        process.setProcessEnvironment(env);
        process.start(helper, arguments);
    }
    // Polls, since a started process takes a while to appear on the bus.
    bool waitUntilOnTheBus()
    {
        return test::spinUntil([this] { return test::waitFor(HelperPresence::isRunning(helperName(), bus.connection())); }, 10000);
    }
    static QString helperName() { return QStringLiteral("app.veltrona.Veltrona.notifications"); }
};

TEST(HelperCommand, OtherArgumentsStartTheBackgroundHelper)
{
    // Near misses of a command: nothing at all, the option without a word, one word too many, and
    // the two in the wrong order.
    const QStringList argumentLists[] = {
        {},
        {option},
        {option, QStringLiteral("status"), QStringLiteral("extra")},
        {QStringLiteral("status"), option},
    };
    for (const QStringList& arguments : argumentLists) {
        const std::string name = arguments.join(QLatin1Char(' ')).toStdString();
        // Each row gets its own bus and home, so a helper from an earlier row cannot be mistaken
        // for this one.
        RunningHelper running;
        ASSERT_TRUE(running.bus.isConnected());  // the test session's bus: no row can run without it
        running.start(arguments);
        if (!running.process.waitForStarted()) {
            ADD_FAILURE() << name << ": not started";
            continue;
        }
        // It stays up and can be found on the bus, then leaves when asked to.
        EXPECT_TRUE(running.waitUntilOnTheBus()) << name;
        EXPECT_EQ(running.process.state(), QProcess::Running) << name;
        HelperPresence::requestQuit(RunningHelper::helperName(), running.bus.connection());
        EXPECT_TRUE(running.process.waitForFinished(10000)) << name;
        EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(running.process.exitCode(), 0) << name;
        // Running in the background must not register the helper for login.
        EXPECT_FALSE(QFileInfo::exists(running.home.entryPath())) << name;
        EXPECT_FALSE(test::waitFor(HelperPresence::isRunning(RunningHelper::helperName(), running.bus.connection()))) << name;
    }
}

TEST(HelperCommand, ASecondHelperLeavesTheFirstAlone)
{
    RunningHelper first;
    ASSERT_TRUE(first.bus.isConnected());
    first.start({});
    // The first helper must be on the bus before the second starts, otherwise the second could get
    // there first.
    ASSERT_TRUE(first.waitUntilOnTheBus());

    // The second helper gets the same home and bus, so that the two really meet.
    QProcessEnvironment env = first.home.environment();
    first.bus.addTo(env);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(helper, {});
    // Nobody asks the second helper to quit: it has to end by itself, with status 0.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    HelperPresence::requestQuit(RunningHelper::helperName(), first.bus.connection());
    // Leaving on request shows that the first helper still answers on the bus after the second has
    // gone.
    EXPECT_TRUE(first.process.waitForFinished(10000));
}
