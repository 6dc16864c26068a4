// The mailbox store's notification switch with a real GoogleAuth session, the real helper
// program's command line, a private session bus and the test keyring.
#include "HelperFixture.h"
#include "PrivateBus.h"
#include "auth/KeyringFixture.h"
#include "auth/SignInError.h"
#include "background/BackgroundMailService.h"
#include "platform/HelperPresence.h"
#include "store/Mailbox.h"
#include "support/Async.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Follows the store's switch from the signed-in session down to what it leaves outside the store:
// the status number, the autostart entry in a temporary home and the notification copy in the test
// keyring. The fixture points both this process and the helper commands it starts at that home and
// at a private bus, so the two sides read the same state. A test signs in, awaits a toggle or a
// status reading, then compares these places. In the numbers checked here 0 is off, 1 is on and 2
// is waiting for approval.
const QString helperName = QStringLiteral("app.veltrona.Veltrona.notifications");

class MailboxSwitch : public test::KeyringTest {
protected:
    test::HelperHome home;
    test::PrivateBus bus;
    QTemporaryDir dir;
    // Read while the fixture is constructed, before SetUp replaces both variables, so TearDown can
    // put the earlier values back.
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Shared with the store and kept by the fixture, so a test can destroy the store and build
    // another on the same session.
    std::shared_ptr<GoogleAuth> auth;
    std::unique_ptr<Mailbox> store;

    void SetUp() override
    {
        test::KeyringTest::SetUp();
        ASSERT_TRUE(bus.isConnected());
        // The environment reaches the child processes; setBus below covers the calls the service
        // makes in this process. Both must name the same bus, or a started helper would not be
        // found.
        qputenv("XDG_CONFIG_HOME", home.configHome().toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        BackgroundMailService::setBus(bus.connection());
        BackgroundMailService::setHelperExecutable(QStringLiteral(helper_program_PATH));
        GoogleAuth::Options options;
        options.keychainService = service;
        auth = std::make_shared<GoogleAuth>(options);
        store = std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts");
    }
    void TearDown() override
    {
        // The store goes first, while the bus and the environment it was working with are still in
        // place.
        store.reset();
        HelperPresence::requestQuit(helperName, bus.connection());
        // Waits up to 5 seconds for the name to leave the bus. The outcome is not checked, so a
        // slow helper does not fail the test here.
        test::spinUntil([this] { return !test::waitFor(HelperPresence::isRunning(helperName, bus.connection())); }, 5000);
        BackgroundMailService::setBus(std::nullopt);
        BackgroundMailService::setHelperExecutable(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    }
    // Without the key the account still has its client and token, which singles out the missing
    // key as the reason for a refusal.
    void signIn(bool withKey)
    {
        GoogleAuth::Account account{{QStringLiteral("7-x.apps.googleusercontent.com"), std::nullopt}, QStringLiteral("1//r")};
        if (withKey)
            account.cacheKey = QString(64, QLatin1Char('c'));
        auth->setAccount(account);
    }
};

}  // namespace

TEST_F(MailboxSwitch, OnThenOff)
{
    signIn(true);
    test::waitFor(store->updateBackgroundMailStatus());
    EXPECT_EQ(store->backgroundMailStatus(), 0);
    test::waitFor(store->toggleBackgroundMail());
    // The streamed text is evaluated only when the expectation fails, that is when there is a
    // notice to dereference.
    EXPECT_FALSE(store->backgroundMailNotice()) << store->backgroundMailNotice()->toStdString();
    EXPECT_EQ(store->backgroundMailStatus(), 1);
    EXPECT_TRUE(QFileInfo::exists(home.entryPath()));
    EXPECT_EQ(stored(GoogleAuth::Account::notificationsQuery(service)).size(), 1);

    test::waitFor(store->toggleBackgroundMail());
    EXPECT_FALSE(store->backgroundMailNotice());
    EXPECT_EQ(store->backgroundMailStatus(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.entryPath()));
    EXPECT_TRUE(stored(GoogleAuth::Account::notificationsQuery(service)).isEmpty());
}

// The store destroyed while the switch or a status reading waits for the helper's command: the
// operation finishes its own steps, then ends as cancelled without touching the store (the
// sanitizer build sees any use after free). The switch still took effect.
TEST_F(MailboxSwitch, StoreGoneWhileTheHelperAnswers)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(Mailbox&)> start;
    };
    // The order counts: the switch registers the entry, and the status reading after it leaves the
    // entry in place for the check behind the loop.
    const Case cases[] = {
        {"switch", [](Mailbox& s) { return s.toggleBackgroundMail(); }},
        {"status", [](Mailbox& s) { return s.updateBackgroundMailStatus(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the store from SetUp; the second needs a new one because the first
        // destroyed it.
        if (!store)
            store = std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts");
        signIn(true);
        // The task runs at once up to its first wait, so the store is destroyed with the operation
        // under way.
        QCoro::Task<void> task = c.start(*store);
        store.reset();
        const std::exception_ptr error = test::failureOf(std::move(task));
        EXPECT_TRUE(error && isCancellation(error));
    }
    EXPECT_TRUE(QFileInfo::exists(home.entryPath()));
    // The switch started the helper: it must be running before it can be asked to quit.
    const auto running = [this] { return test::waitFor(HelperPresence::isRunning(helperName, bus.connection())); };
    EXPECT_TRUE(test::spinUntil(running, 20000));
    HelperPresence::requestQuit(helperName, bus.connection());
    EXPECT_TRUE(test::spinUntil([&] { return !running(); }, 20000));
}

TEST_F(MailboxSwitch, OnWithoutAnAccountKeyShowsWhyAndChangesNothing)
{
    signIn(false);
    test::waitFor(store->toggleBackgroundMail());
    EXPECT_EQ(store->backgroundMailNotice(), SignInError::expired().description());
    EXPECT_EQ(store->backgroundMailStatus(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.entryPath()));
}

TEST_F(MailboxSwitch, WaitingForApprovalCountsAsOn)
{
    signIn(true);
    test::waitFor(store->toggleBackgroundMail());
    ASSERT_EQ(store->backgroundMailStatus(), 1);
    // The user switched the entry off: the helper reads as waiting for approval.
    QByteArray entry = home.entry();
    entry.append("Hidden=true\n");
    home.writeEntry(entry);
    test::waitFor(store->updateBackgroundMailStatus());
    ASSERT_EQ(store->backgroundMailStatus(), 2);
    // A toggle from 2 must lead to 0; a switch that took 2 for off would try to register again.
    test::waitFor(store->toggleBackgroundMail());
    EXPECT_EQ(store->backgroundMailStatus(), 0);
}
