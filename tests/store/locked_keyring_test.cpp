// The launch with the account in a keyring found locked: a real sign-in session over the test
// session's Secret Service, the loopback Google pages and Gmail, cache folders of the test's own.
#include "auth/GoogleAuth.h"
#include "auth/KeychainFailure.h"
#include "auth/KeyringFixture.h"
#include "auth/LockedKeyring.h"
#include "store/EarlierRun.h"
#include "store/DemoMail.h"
#include "store/Mailbox.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/GoogleSignInPages.h"
#include "support/TestServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

class LockedKeyringStart : public test::KeyringTest {
protected:
    QTemporaryDir dir;
    test::GmailMailbox gmail{"moi@exemple.fr", "test-token"};
    test::GoogleSignInPages pages{gmail};
    test::TestServer server;
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    std::shared_ptr<GoogleAuth> auth;
    std::unique_ptr<Mailbox> store;

    void SetUp() override
    {
        test::KeyringTest::SetUp();
        pages.serve(server);
        GoogleAuth::Options options;
        options.tokenHost = server.url();
        options.userInfoHost = server.url();
        options.keychainService = service;
        auth = std::make_shared<GoogleAuth>(options);
        makeStore();
    }

    void makeStore()
    {
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        store = std::make_unique<Mailbox>(auth, cache(), dir.path() + "/drafts", factory);
    }

    void TearDown() override
    {
        test::spinUntil([this] { return !store->restoring() && !store->isLoading() && !store->connecting(); }, 20000);
        store->waitForCacheWrites();
        store.reset();
    }

    ConversationCache cache() const { return ConversationCache(dir.path() + "/cache"); }

    QByteArray storedAccount() const { return test::storedAccount(gmail.address()); }

    // What an earlier run left in the cache: the inbox's snapshot of one row, "t0", and whose it is.
    void leaveEarlierRun(bool withOwner) const
    {
        test::leaveEarlierRun(cache(), gmail.address(), gmail.historyId(), withOwner);
    }

    QStringList inboxIDs() const
    {
        QStringList ids;
        for (const auto& row : store->contents(MailFolder::inbox)->conversations())
            ids.append(row.id);
        return ids;
    }

    static QString refusal() { return KeychainFailure::access(KeychainFailure::loadAction(), keyring::otherFailure).description(); }
};

}  // namespace

// Locked at launch, the account stays: its last rows, its address and the keyring's refusal, no
// request to Google and nothing that would have the user sign in again. Asking again while still
// locked changes nothing; once unlocked, asking again opens the account and brings it up to date.
TEST_F(LockedKeyringStart, KeepsTheAccountWithItsSnapshotsUntilTheKeyringAnswers)
{
    gmail.add(test::Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@exemple.fr>").subject("Nouveau"));
    leaveEarlierRun(true);
    test::LockedKeyring locked({{GoogleAuth::Account::keychainQuery(service), storedAccount()}});
    ASSERT_TRUE(locked.ready());

    test::waitFor(store->start());
    EXPECT_FALSE(store->restoring());
    EXPECT_TRUE(store->connected());
    EXPECT_TRUE(store->keyringRefused());
    EXPECT_FALSE(store->showsDemoRows());
    EXPECT_EQ(inboxIDs(), QStringList{"t0"});
    EXPECT_EQ(store->accountEmail(), gmail.address());
    EXPECT_EQ(store->accountNotice(), refusal());
    EXPECT_FALSE(store->canSend());
    EXPECT_FALSE(store->canModify());
    EXPECT_EQ(store->drafts().account(), ConversationCache::accountKey(gmail.address()));
    EXPECT_EQ(pages.answered(), 0);

    // A letter not in the snapshot's cache cannot come: the refusal says why.
    try {
        test::waitFor(store->letters(QStringLiteral("t0")));
        ADD_FAILURE() << "letters read without the account";
    } catch (const KeychainFailure& failure) {
        EXPECT_EQ(failure.description(), refusal());
    }

    test::waitFor(store->refresh());
    EXPECT_TRUE(store->keyringRefused());
    EXPECT_EQ(store->accountNotice(), refusal());
    EXPECT_EQ(inboxIDs(), QStringList{"t0"});
    EXPECT_EQ(pages.answered(), 0);

    ASSERT_TRUE(locked.unlock());
    test::waitFor(store->refresh());
    EXPECT_FALSE(store->keyringRefused());
    EXPECT_TRUE(store->connected());
    EXPECT_TRUE(store->canSend());
    EXPECT_TRUE(store->canModify());
    EXPECT_TRUE(test::spinUntil([this] { return !store->isLoading() && inboxIDs().contains("t1"); }, 20000))
        << inboxIDs().join(',').toStdString();
    EXPECT_FALSE(store->accountNotice()) << store->accountNotice()->toStdString();
}

// What the launch finds decides between an account kept and the welcome screen: no account in the
// keyring is no account, whatever an earlier run left in the cache; a refusal with no account ever
// opened here has nothing to keep, and is said.
TEST_F(LockedKeyringStart, KeepsOnlyAnAccountThatIsStoredAndWasOpenedBefore)
{
    struct Case {
        const char* name;
        bool locked;
        bool owner;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {"never signed in", false, false, std::nullopt},
        {"signed out", false, true, std::nullopt},
        {"locked before any opening", true, false, refusal()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        QDir(cache().cacheDirectory()).removeRecursively();
        leaveEarlierRun(c.owner);
        std::optional<test::LockedKeyring> locked;
        if (c.locked) {
            locked.emplace(QList<test::LockedKeyring::StoredItem>{{GoogleAuth::Account::keychainQuery(service), storedAccount()}});
            ASSERT_TRUE(locked->ready());
        }
        test::waitFor(store->start());
        EXPECT_FALSE(store->connected());
        EXPECT_FALSE(store->keyringRefused());
        EXPECT_TRUE(store->showsDemoRows());
        EXPECT_EQ(store->accountNotice(), c.notice);
    }
}

// The cache says whose snapshots it holds once an account opens, and no more after a sign-out.
TEST_F(LockedKeyringStart, AnOpenedAccountIsNamedInTheCacheUntilSignOut)
{
    const GoogleAuth::Account account = GoogleAuth::Account::fromJson(json::parse(storedAccount()));
    test::waitFor(account.save(service));
    test::waitFor(store->start());
    ASSERT_TRUE(store->connected());
    ASSERT_TRUE(test::spinUntil([this] { return !store->isLoading(); }, 20000));
    store->waitForCacheWrites();
    EXPECT_EQ(cache().lastAccount(), gmail.address());

    EXPECT_TRUE(test::waitFor(store->disconnect()));
    store->waitForCacheWrites();
    EXPECT_FALSE(cache().lastAccount());
}
