// The window's side of the helper: running its command line as a child process and reading the
// result, without ever freezing the event loop.
#include "HelperFixture.h"
#include "PrivateBus.h"
#include "background/BackgroundMailService.h"
#include "platform/ChildProcess.h"
#include "platform/HelperPresence.h"
#include "support/Async.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace std::chrono_literals;
using Status = BackgroundMailService::LoginItemStatus;
using Command = BackgroundMailService::Command;

namespace {

// Checks how the service turns the end of a child process into an exit code, a status or an error.
// The real helper program shows that registering and unregistering change what a later status
// reading returns, while the stub ends in chosen ways that the real one would not produce on
// demand. ServiceFixture sets the program and the config folder before the first command and
// restores them afterwards. The last test adds a private bus, on which a started helper is
// recognised by its name.
const QString helper = QStringLiteral(helper_program_PATH);
const QString stub = QStringLiteral(child_stub_PATH);

// Points the service at a helper file and gives this process (and so its children) a fresh
// config folder for the duration of a test.
struct ServiceFixture {
    test::HelperHome home;
    // Initialised before the constructor body overwrites the variable.
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");

    // The file need not exist; a test may pass a missing path to see the launch fail.
    explicit ServiceFixture(const QString& program)
    {
        BackgroundMailService::setHelperExecutable(program);
        qputenv("XDG_CONFIG_HOME", home.configHome().toLocal8Bit());
    }
    ~ServiceFixture()
    {
        BackgroundMailService::setHelperExecutable(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig);
        // Cleared here and not in the tests, so a test that returns early leaves no behaviour for
        // the next one.
        qunsetenv("VELTRONA_STUB");
    }
};

}  // namespace

TEST(BackgroundMailService, CommandWords)
{
    EXPECT_EQ(BackgroundMailService::rawValue(Command::status), QStringLiteral("status"));
    EXPECT_EQ(BackgroundMailService::rawValue(Command::register_), QStringLiteral("register"));
    EXPECT_EQ(BackgroundMailService::rawValue(Command::unregister), QStringLiteral("unregister"));
    EXPECT_EQ(BackgroundMailService::command(QStringLiteral("unregister")), Command::unregister);
    // Command words match by exact letter case, so "Status" is no command.
    EXPECT_FALSE(BackgroundMailService::command(QStringLiteral("Status")));
}

TEST(BackgroundMailService, RunsTheRealHelperCommandLine)
{
    ServiceFixture fixture(helper);
    EXPECT_EQ(test::waitFor(BackgroundMailService::status()), Status::notRegistered);
    EXPECT_EQ(test::waitFor(BackgroundMailService::run(Command::register_)), 0);
    EXPECT_TRUE(QFileInfo::exists(fixture.home.entryPath()));
    EXPECT_EQ(test::waitFor(BackgroundMailService::status()), Status::enabled);
    EXPECT_EQ(test::waitFor(BackgroundMailService::run(Command::unregister)), 0);
    EXPECT_EQ(test::waitFor(BackgroundMailService::status()), Status::notRegistered);
}

TEST(BackgroundMailService, HowTheChildEndsDecidesTheResult)
{
    struct Case {
        const char* behaviour;
        // Codes up to 63 come back from run() as they are, while 64, 200 and a killed child throw.
        // So 63 is still returned, although status() can only read it as notFound.
        std::optional<int> returned;  // none: BackgroundMailError
        Status status;
    } cases[] = {
        {"exit:0", 0, Status::notRegistered},
        {"exit:2", 2, Status::requiresApproval},
        {"exit:3", 3, Status::notFound},
        {"exit:63", 63, Status::notFound},  // outside the known statuses
        {"exit:64", std::nullopt, Status::notFound},
        {"exit:200", std::nullopt, Status::notFound},
        {"crash", std::nullopt, Status::notFound},
    };
    ServiceFixture fixture(stub);
    for (const Case& c : cases) {
        // Children inherit this value when they start. It holds no equals sign, so it applies to
        // both commands below: with "exit:2", run() returns 2 and status() then reads
        // requiresApproval.
        qputenv("VELTRONA_STUB", c.behaviour);
        if (c.returned) {
            EXPECT_EQ(test::waitFor(BackgroundMailService::run(Command::register_)), *c.returned) << c.behaviour;
        } else {
            EXPECT_THROW(test::waitFor(BackgroundMailService::run(Command::register_)), BackgroundMailError) << c.behaviour;
        }
        EXPECT_EQ(test::waitFor(BackgroundMailService::status()), c.status) << c.behaviour;
    }
}

TEST(BackgroundMailService, AMissingHelperCannotBeLaunched)
{
    ServiceFixture fixture(QStringLiteral("/nonexistent/veltrona-notifications"));
    try {
        test::waitFor(BackgroundMailService::run(Command::register_));
        // Reached only if run() did not throw. It returns from the test, and the fixture's
        // destructor still restores the settings.
        FAIL() << "no error";
    } catch (const ProcessLaunchError& error) {
        // Only the start is compared; the text after the quoted path is left open.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Impossible de lancer « /nonexistent/veltrona-notifications »")));
    }
    // The launch failure that run() throws becomes a plain notFound here, so reading the status
    // needs no error handling for it.
    EXPECT_EQ(test::waitFor(BackgroundMailService::status()), Status::notFound);
}

TEST(BackgroundMailService, RegistrationErrorText)
{
    EXPECT_EQ(BackgroundMailError().description(),
        QStringLiteral("Le système n’a pas pu modifier l’ouverture automatique de Veltrona Notifications."));
}

TEST(ChildProcess, AHungChildIsKilledAfterTheTimeOutWhileTheLoopRuns)
{
    // The stub is started without arguments below, so its command word is empty and this bare
    // setting still applies.
    qputenv("VELTRONA_STUB", "hang");
    // The event loop keeps turning while the child is awaited.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // About 30 ticks fit into the 300 ms time-out. Asking for more than 3 leaves room for a busy
    // machine, yet a blocked loop would give none.
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    const ChildExit exit = test::waitFor(runChildProcess(stub, {}, 300ms));
    qunsetenv("VELTRONA_STUB");
    EXPECT_EQ(exit.kind, ChildExit::Kind::timedOut);
    // The bound sits 50 ms below the time-out to allow for timer tolerance, but still shows that
    // the child was not given up at once.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_GT(ticks, 3);
}

TEST(BackgroundMailService, StartsARegisteredHelperOnceAndStopsIt)
{
    const QString name = QStringLiteral("app.veltrona.Veltrona.notifications");
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isConnected());
    ServiceFixture fixture(helper);
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());  // for the started helper
    BackgroundMailService::setBus(bus.connection());
    auto running = [&] { return test::waitFor(HelperPresence::isRunning(name, bus.connection())); };
    ASSERT_FALSE(running());

    // Not registered: nothing starts.
    test::waitFor(BackgroundMailService::startIfEnabled());
    // Absence can only be seen by waiting: false means that the name did not appear within 500 ms.
    EXPECT_FALSE(test::spinUntil(running, 500));

    // Switched off by the user: nothing starts either.
    ASSERT_EQ(test::waitFor(BackgroundMailService::run(Command::register_)), 0);
    // Kept unchanged, so that writing it back later removes the Hidden line again.
    QByteArray entry = fixture.home.entry();
    fixture.home.writeEntry(entry + "Hidden=true\n");
    test::waitFor(BackgroundMailService::startIfEnabled());
    EXPECT_FALSE(test::spinUntil(running, 500));

    // Enabled: the helper starts, and a second call leaves it alone.
    fixture.home.writeEntry(entry);
    test::waitFor(BackgroundMailService::startIfEnabled());
    // Stops the test if the helper never appears, since the stop below would otherwise seem to
    // succeed with nothing running.
    ASSERT_TRUE(test::spinUntil(running, 10000));
    test::waitFor(BackgroundMailService::startIfEnabled());

    // The request goes out while the service still has the private bus. The helper leaves in its
    // own time, so its name is polled before the bus is taken away.
    BackgroundMailService::stopRunningHelpers();
    EXPECT_TRUE(test::spinUntil([&] { return !running(); }, 10000));
    BackgroundMailService::setBus(std::nullopt);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}
