// Switching background notifications on and off from the window's side: the keyring copy, the
// helper's registration through its command line, the running helper and its checkpoint.
#include "HelperFixture.h"
#include "PrivateBus.h"
#include "auth/KeyringFixture.h"
#include "auth/SignInError.h"
#include "background/BackgroundMailService.h"
#include "background/NotificationCheckpoint.h"
#include "platform/HelperPresence.h"
#include "support/Async.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Drives the service's enable, refresh and disable calls and checks the traces they leave: the
// keyring copy, the autostart entry, the helper's name on the bus and the checkpoint file. SetUp
// signs in an account with a key and selects the real helper program. Tests about refusals swap in
// the stub, whose log then shows which commands ran and in what order. Home, bus and keyring are
// shared by the cases of one test, so what one case leaves behind is the starting point of the
// next.
const QString helper = QStringLiteral(helper_program_PATH);
const QString stub = QStringLiteral(child_stub_PATH);
const QString helperName = QStringLiteral("app.veltrona.Veltrona.notifications");

class NotificationSwitch : public test::KeyringTest {
protected:
    test::HelperHome home;
    test::PrivateBus bus;
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    std::unique_ptr<GoogleAuth> auth;

    void SetUp() override
    {
        test::KeyringTest::SetUp();
        ASSERT_TRUE(bus.isConnected());
        // Children (helper commands, started helpers) see this home and this bus.
        qputenv("XDG_CONFIG_HOME", home.configHome().toLocal8Bit());
        // Must be set before a command runs, because a child takes its environment at the moment
        // it starts.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        qputenv("VELTRONA_STUB_LOG", home.path(QStringLiteral("stub.log")).toLocal8Bit());
        BackgroundMailService::setBus(bus.connection());
        BackgroundMailService::setHelperExecutable(helper);

        GoogleAuth::Options options;
        options.keychainService = service;
        auth = std::make_unique<GoogleAuth>(options);
        GoogleAuth::Account account{{QStringLiteral("7-x.apps.googleusercontent.com"), std::nullopt}, QStringLiteral("1//r")};
        // The checkpoints saved in the tests carry the same 64-character key, so they belong to
        // this account.
        account.cacheKey = QString(64, QLatin1Char('c'));
        auth->setAccount(account);
        // Removed here and again in TearDown, so a checkpoint found in a test was saved by that
        // test.
        NotificationCheckpoint::remove();
    }
    void TearDown() override
    {
        // The helper is asked to quit while the bus is still set, and the wait gives it time to
        // leave before the settings it runs with are restored.
        HelperPresence::requestQuit(helperName, bus.connection());
        test::spinUntil([this] { return !test::waitFor(HelperPresence::isRunning(helperName, bus.connection())); }, 5000);
        BackgroundMailService::setBus(std::nullopt);
        BackgroundMailService::setHelperExecutable(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        qunsetenv("VELTRONA_STUB");
        qunsetenv("VELTRONA_STUB_LOG");
        NotificationCheckpoint::remove();
    }

    // Reads the keyring afresh at each call, so the results before and after a switch can be
    // compared.
    QList<test::StoredItem> copies() const { return stored(GoogleAuth::Account::notificationsQuery(service)); }
    bool helperRuns() const { return test::waitFor(HelperPresence::isRunning(helperName, bus.connection())); }
    // One word per run, in order of starting to log; "-" stands for a run without a command word,
    // which is how a started helper shows. A log that does not exist yet reads as no runs.
    QStringList commandsRun() const
    {
        QFile file(home.path(QStringLiteral("stub.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Removing the old log makes each case count from zero. The behaviour stays set until the next
    // call or TearDown.
    void useStub(const char* behaviour)
    {
        BackgroundMailService::setHelperExecutable(stub);
        qputenv("VELTRONA_STUB", behaviour);
        QFile::remove(home.path(QStringLiteral("stub.log")));
    }
};

}  // namespace

TEST_F(NotificationSwitch, OnSharesTheAccountRegistersAndStartsTheHelperOffUndoesIt)
{
    test::waitFor(BackgroundMailService::enable(*auth));
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(copies().front().label, QStringLiteral("Veltrona Notifications"));
    EXPECT_EQ(copies().front().revision, BackgroundMailService::revision());
    EXPECT_TRUE(QFileInfo::exists(home.entryPath()));
    EXPECT_EQ(test::waitFor(BackgroundMailService::status()), AutostartEntry::Status::enabled);
    // enable() returns before the helper has necessarily taken its name on the bus, hence the
    // polling.
    EXPECT_TRUE(test::spinUntil([this] { return helperRuns(); }, 10000));

    // Opening the account again refreshes the copy and starts no second helper.
    test::waitFor(BackgroundMailService::refresh(*auth));
    // Still one item: the refresh replaces the copy and does not add a second.
    EXPECT_EQ(copies().size(), 1);

    NotificationCheckpoint{QString(64, QLatin1Char('c')), QStringLiteral("5"), {}}.save();
    // Takes the keyring's service name and no session, so switching off does not depend on a
    // signed-in account.
    test::waitFor(BackgroundMailService::disable(service));
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.entryPath()));
    EXPECT_FALSE(QFileInfo::exists(NotificationCheckpoint::location()));
    EXPECT_TRUE(test::spinUntil([this] { return !helperRuns(); }, 10000));
}

TEST_F(NotificationSwitch, ARefusedRegistrationCountsOnlyWhenTheHelperReadsAsRegistered)
{
    // Status 1 settles whether the helper counts as registered with one reading, the other codes
    // take two. After a success one more reading decides about starting. With register=exit:64 and
    // status=exit:1 that gives register, status, status and the start "-"; with exit:2 it gives
    // register, two readings, then a third that starts nothing. With exit:0 the two readings find
    // no registration and the refusal stands. An accepted register skips the check, leaving the
    // one reading before the start.
    struct Case {
        const char* behaviour;
        bool succeeds;
        QStringList commands;
    } cases[] = {
        {"register=exit:64,status=exit:1", true, {"register", "status", "status", "-"}},  // then started
        {"register=exit:64,status=exit:2", true, {"register", "status", "status", "status"}},
        {"register=exit:64,status=exit:0", false, {"register", "status", "status"}},
        {"register=crash,status=exit:3", false, {"register", "status", "status"}},
        {"register=exit:0,status=exit:0", true, {"register", "status"}},
    };
    for (const Case& c : cases) {
        useStub(c.behaviour);
        if (c.succeeds) {
            EXPECT_NO_THROW(test::waitFor(BackgroundMailService::enable(*auth))) << c.behaviour;
            EXPECT_EQ(copies().size(), 1) << c.behaviour;
        } else {
            EXPECT_THROW(test::waitFor(BackgroundMailService::enable(*auth)), BackgroundMailError) << c.behaviour;
            // The successful cases before this one left a copy in the keyring, so an empty result
            // shows that a failed switch also removes a copy that was already there.
            EXPECT_TRUE(copies().isEmpty()) << c.behaviour << ": nothing stays behind";
        }
        // A started helper runs detached: give it the moment it needs to write its line.
        test::spinUntil([&] { return commandsRun().size() >= c.commands.size(); }, 5000);
        // Compares order and number, so a repeated or additional command fails the case as well.
        EXPECT_EQ(commandsRun(), c.commands) << c.behaviour;
    }
}

TEST_F(NotificationSwitch, NothingIsRegisteredWithoutAnAccountKeyOrAHelper)
{
    // Same keyring service as the fixture's session, so a copy written by mistake would show up in
    // copies() below.
    GoogleAuth::Options options;
    options.keychainService = service;
    GoogleAuth withoutKey(options);
    GoogleAuth::Account account{{QStringLiteral("7-x.apps.googleusercontent.com"), std::nullopt}, QStringLiteral("1//r")};
    withoutKey.setAccount(account);
    EXPECT_THROW(test::waitFor(BackgroundMailService::enable(withoutKey)), SignInError);
    // No account at all, as opposed to an account without a key: the refresh is refused with the
    // same error type.
    GoogleAuth empty(options);
    EXPECT_THROW(test::waitFor(BackgroundMailService::refresh(empty)), SignInError);

    BackgroundMailService::setHelperExecutable(QStringLiteral("/nonexistent/veltrona-notifications"));
    // The account is complete here, so the missing file alone is the reason. It is reported as a
    // FileError, not as the launch error that running a command with this path gives.
    EXPECT_THROW(test::waitFor(BackgroundMailService::enable(*auth)), FileError);

    // Checked once after the three refusals, since a trace left by any of them would still be
    // there.
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.entryPath()));
}

TEST_F(NotificationSwitch, OffUnregistersOnlyWhatIsRegistered)
{
    // A reading of 1 leads straight to unregister, and 2 does so after a second reading. With 0, 3
    // or a crash both readings find nothing registered, so no unregister runs, yet the copy and
    // the checkpoint are still cleared.
    struct Case {
        const char* behaviour;
        bool succeeds;
        QStringList commands;
    } cases[] = {
        {"status=exit:1", true, {"status", "unregister"}},
        {"status=exit:2", true, {"status", "status", "unregister"}},
        {"status=exit:0", true, {"status", "status"}},
        {"status=exit:3", true, {"status", "status"}},
        {"status=crash", true, {"status", "status"}},
        {"status=exit:1,unregister=exit:64", false, {"status", "unregister"}},
    };
    for (const Case& c : cases) {
        // Puts back the copy that the previous successful case removed. It comes before useStub,
        // which empties the log, so the log holds just the commands of disable().
        test::waitFor(BackgroundMailService::updateKeychain(*auth));
        const bool withCheckpoint = c.succeeds && QByteArray(c.behaviour) != "status=exit:0";  // a missing one is no error
        // True for all cases but "status=exit:0". The failing case has withCheckpoint false but
        // still saves one, because it must show that the checkpoint survives.
        if (withCheckpoint || !c.succeeds)
            NotificationCheckpoint{QString(64, QLatin1Char('c')), QStringLiteral("5"), {}}.save();
        useStub(c.behaviour);
        if (c.succeeds) {
            EXPECT_NO_THROW(test::waitFor(BackgroundMailService::disable(service))) << c.behaviour;
            EXPECT_TRUE(copies().isEmpty()) << c.behaviour;
            EXPECT_FALSE(QFileInfo::exists(NotificationCheckpoint::location())) << c.behaviour;
        } else {
            EXPECT_THROW(test::waitFor(BackgroundMailService::disable(service)), BackgroundMailError) << c.behaviour;
            // A refused unregister leaves the helper registered, so the copy and the checkpoint it
            // works with must remain.
            EXPECT_EQ(copies().size(), 1) << c.behaviour << ": the copy stays";
            EXPECT_TRUE(QFileInfo::exists(NotificationCheckpoint::location())) << c.behaviour;
        }
        EXPECT_EQ(commandsRun(), c.commands) << c.behaviour;
        NotificationCheckpoint::remove();
    }
}

TEST_F(NotificationSwitch, MigrationHasNothingToDo)
{
    // The session has a complete account, so the missing copy and entry are not due to a refused
    // sign-in.
    test::waitFor(BackgroundMailService::migrateLoginItem(*auth));
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.entryPath()));
}
