#include "StoreFixture.h"

#include "auth/KeychainFailure.h"
#include "auth/SignInError.h"
#include "store/DemoMail.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QString gmailText(int status)
{
    return GmailError::status(status).description();
}

// Writes an inbox snapshot of one row, "t0", at the server's current history id.
void writeInboxSnapshot(StoreFixture& f, std::optional<QList<RecipientContact>> contacts = std::nullopt)
{
    ConversationCache::Snapshot snapshot;
    Conversation row;
    row.id = "t0";
    row.subject = "Ancien";
    row.correspondent = "Bob";
    row.snippet = "…";
    row.date = QDateTime::fromSecsSinceEpoch(1600000000);
    row.messageIDs = {"m0"};
    row.recipientContacts = std::move(contacts);
    snapshot.conversations = {row};
    snapshot.historyID = f.gmail.historyId();
    snapshot.logoDomainsResolved = true;
    f.writeFile(f.snapshotPath(MailFolder::inbox), snapshot.encode());
}

}  // namespace

TEST(MailboxSession, StartsAsTheDemoWhileRestoring)
{
    StoreFixture f;
    EXPECT_TRUE(f.store->restoring());
    EXPECT_FALSE(f.store->connected());
    EXPECT_EQ(f.store->conversations().size(), DemoMail::conversations().size());
    EXPECT_TRUE(f.store->showsDemoRows());
    EXPECT_EQ(f.store->drafts().account(), "demo");
    EXPECT_EQ(f.store->ownAddress(), DemoMail::ownerAddress());
}

TEST(MailboxSession, StartWithoutStoredAccountStaysDemoAndRunsOnce)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    EXPECT_FALSE(f.store->restoring());
    EXPECT_FALSE(f.store->connected());
    EXPECT_FALSE(f.store->accountNotice());
    // A second start changes nothing, also after an account appeared.
    f.storeAccount();
    test::waitFor(f.store->start());
    EXPECT_FALSE(f.store->connected());
    EXPECT_TRUE(f.gmail.served().isEmpty());
}

TEST(MailboxSession, KeychainFailureAtLaunchIsShownButCancellationIsNot)
{
    {
        StoreFixture f;
        f.auth->restoreFailure = std::make_exception_ptr(KeychainFailure::unreadable());
        test::waitFor(f.store->start());
        EXPECT_FALSE(f.store->connected());
        EXPECT_EQ(f.store->accountNotice(), KeychainFailure::unreadable().description());
        EXPECT_FALSE(f.store->restoring());
    }
    {
        StoreFixture f;
        f.auth->restoreFailure = std::make_exception_ptr(CancellationError());
        test::waitFor(f.store->start());
        EXPECT_FALSE(f.store->accountNotice());
        EXPECT_FALSE(f.store->restoring());
    }
}

TEST(MailboxSession, LaunchShowsSnapshotsBeforeTheFirstLoad)
{
    StoreFixture f;
    f.storeAccount();
    // A snapshot of the inbox with one row and a cursor.
    writeInboxSnapshot(f, QList<RecipientContact>{RecipientContact{"bob@exemple.fr", QString("Bob"), std::nullopt}});
    // Mail that arrived after the snapshot.
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").subject("Bonjour").date(QDateTime::fromSecsSinceEpoch(1700000000)));

    f.auth->tokenGate.close();
    // The launch's first frame waits while the rows are not yet the account's: at every change the
    // window hears of, the store says whether the rows shown are the demo's.
    const QString demoFirst = DemoMail::conversations().front().id;
    int checkedChanges = 0;
    QObject watch;  // ends the watch before what it reads goes
    QObject::connect(f.store.get(), &Mailbox::changed, &watch, [&] {
        const QList<Conversation>& rows = f.store->conversations();
        EXPECT_EQ(f.store->showsDemoRows(), !rows.isEmpty() && rows.front().id == demoFirst);
        ++checkedChanges;
    });
    auto task = f.store->start();
    ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }));
    EXPECT_GT(checkedChanges, 0);
    EXPECT_FALSE(f.store->showsDemoRows());
    // The cached rows are there and restoring is over before any Gmail answer.
    EXPECT_FALSE(f.store->restoring());
    EXPECT_TRUE(f.store->connected());
    EXPECT_EQ(f.ids(MailFolder::inbox), QStringList{"t0"});
    EXPECT_TRUE(f.store->isLoading());
    EXPECT_EQ(f.auth->profileRequests, 0);
    EXPECT_FALSE(f.store->recipientDirectory().contacts().isEmpty());
    f.auth->tokenGate.release();
    test::waitFor(std::move(task));
    EXPECT_FALSE(f.store->isLoading());
    // The history since the snapshot brought the new thread; t0 stays (the history says nothing of it).
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t1", "t0"}));
    ASSERT_TRUE(spinUntil([&] { return f.auth->profileRequests == 1; }));
}

// The window asks the launch's opening to let it draw the restored rows first: the first load
// (and the helper's steps before it) start once the window reports the frame, or after the bound
// when no report comes; a store that goes meanwhile ends the opening as cancelled.
TEST(MailboxSession, TheLaunchOpeningWaitsForTheWindowsFrameBeforeItsFirstLoad)
{
    enum class Then { frameReported, noReport, storeGone };
    for (const Then then : {Then::frameReported, Then::noReport, Then::storeGone}) {
        SCOPED_TRACE(static_cast<int>(then));
        StoreFixture f;
        f.storeAccount();
        writeInboxSnapshot(f);

        f.auth->tokenGate.close();
        f.store->awaitLaunchFrame();
        auto task = f.store->start();
        ASSERT_TRUE(spinUntil([&] { return f.ids(MailFolder::inbox) == QStringList{"t0"}; }));
        // The rows are there for the window to draw; nothing else has started.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.store->restoring());
        EXPECT_FALSE(f.store->isLoading());
        EXPECT_EQ(f.auth->tokenGate.waiting, 0);
        if (then == Then::storeGone) {
            f.store.reset();
            const std::exception_ptr error = test::failureOf(std::move(task));
            EXPECT_TRUE(error && isCancellation(error));
            EXPECT_EQ(f.auth->tokenGate.waiting, 0);
            StoreFixture::drain();
            continue;
        }
        if (then == Then::frameReported)
            f.store->launchFrameDrawn();
        ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }));
        EXPECT_FALSE(f.store->restoring());
        EXPECT_TRUE(f.store->isLoading());
        f.auth->tokenGate.release();
        test::waitFor(std::move(task));
        EXPECT_FALSE(f.gmail.served().isEmpty());
    }
}

TEST(MailboxSession, FirstSignInReadsTheProfileAndListsFromItsCursor)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").subject("Un"));
    test::waitFor(f.store->start());
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
    test::waitFor(f.store->connect(std::nullopt));
    EXPECT_TRUE(f.store->connected());
    EXPECT_FALSE(f.store->connecting());
    EXPECT_EQ(f.store->accountEmail(), f.gmail.address());
    EXPECT_EQ(f.auth->cacheKey(), f.key());
    EXPECT_EQ(f.store->drafts().account(), f.key());
    EXPECT_EQ(f.ids(MailFolder::inbox), QStringList{"t1"});
    EXPECT_EQ(f.store->contents(MailFolder::inbox)->historyID(), f.gmail.historyId());
    EXPECT_FALSE(f.store->accountNotice());
    EXPECT_EQ(f.gmail.served("profile").size(), 1);
    // The snapshot was written for the account.
    EXPECT_TRUE(f.awaitFile(f.snapshotPath(MailFolder::inbox)).has_value());
}

// Google's refusal may have been sent by another local process: it shows while the sign-in still
// waits for the browser's code, and a code that follows signs in and takes it away.
TEST(MailboxSession, ARefusalShowsWhileTheSignInStillWaits)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
    f.auth->refusalsWhileWaiting = 2;
    f.auth->connectGate.close();
    QCoro::Task<void> signIn = f.store->connect(std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return f.store->accountNotice().has_value(); }, 30000));
    EXPECT_EQ(f.store->accountNotice(), QStringLiteral("Google n’a pas autorisé la lecture des mails."));
    EXPECT_TRUE(f.store->connecting());
    EXPECT_TRUE(f.store->authorizing());
    f.auth->connectGate.release();
    test::waitFor(std::move(signIn));
    EXPECT_TRUE(f.store->connected());
    EXPECT_FALSE(f.store->accountNotice());
}

TEST(MailboxSession, RightsNotices)
{
    struct Case {
        bool send, modify;
        std::optional<QString> notice;
    } cases[] = {
        {false, false, QString("Google a accordé la lecture seule.")},
        {true, false, QString("Autorise les modifications pour archiver et changer l’état de lecture.")},
        {true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        test::waitFor(f.store->start());
        f.auth->signInResult = FakeAuthorization::account(f.gmail.address(), c.send, c.modify);
        test::waitFor(f.store->connect(std::nullopt));
        EXPECT_EQ(f.store->accountNotice(), c.notice) << c.send << c.modify;
    }
    // No rights notice when the first load failed: its error shows instead.
    StoreFixture f;
    test::waitFor(f.store->start());
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address(), false, false);
    f.gmail.fail("threads", Fault::serverError(503), -1);
    test::waitFor(f.store->connect(std::nullopt));
    EXPECT_FALSE(f.store->accountNotice());
    EXPECT_EQ(f.store->notice(), gmailText(503));
}

TEST(MailboxSession, FailedProfileLeavesAnEmptyConnectedStoreWithoutDemoDrafts)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
    f.gmail.fail("profile", Fault::serverError(500));
    test::waitFor(f.store->connect(std::nullopt));
    EXPECT_TRUE(f.store->connected());
    EXPECT_FALSE(f.store->isLoading());
    EXPECT_TRUE(f.store->conversations().isEmpty());
    EXPECT_EQ(f.store->accountNotice(), gmailText(500));
    // The demo's drafts are not offered for the new account.
    EXPECT_NE(f.store->drafts().account(), "demo");
}

TEST(MailboxSession, AnUnusableQuotaLedgerIsNamedOnceAndMailStillFlows)
{
    QTemporaryDir ledgerDir;
    const QString ledger = QDir(ledgerDir.path()).filePath("quota.json");
    ASSERT_TRUE(QDir().mkpath(ledger + "/inside"));  // a folder where the ledger goes
    GmailRequestPacer shared(1000000, 0, 60.0, ledgerDir.path());

    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").date(QDateTime::fromSecsSinceEpoch(1700000000)));
    f.pacerInUse = &shared;
    f.makeStore();
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());
    EXPECT_EQ(f.ids(MailFolder::inbox), QStringList{"t1"});
    const std::optional<QString> notice = f.store->sessionNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->startsWith(QString::fromUtf8("Le quota Gmail est suivi en mémoire"))) << notice->toStdString();
    EXPECT_TRUE(notice->contains(ledger)) << notice->toStdString();
    EXPECT_FALSE(f.store->accountNotice());

    // Further requests say nothing more, in this store or in another one of the process.
    f.gmail.add(Mail("m2").thread("t2").from("Bob <bob@exemple.fr>").date(QDateTime::fromSecsSinceEpoch(1700000100)));
    test::waitFor(f.store->refresh());
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t2", "t1"}));
    EXPECT_FALSE(shared.takeLedgerFailure());
    StoreFixture g;
    g.pacerInUse = &shared;
    g.makeStore();
    g.storeAccount();
    test::waitFor(g.store->start());
    ASSERT_TRUE(g.store->connected());
    EXPECT_FALSE(g.store->sessionNotice());
}

TEST(MailboxSession, KeychainSaveFailureGivesATemporarySession)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
    f.auth->keychainFailureOnConnect = "Le trousseau a refusé.";
    test::waitFor(f.store->connect(std::nullopt));
    EXPECT_EQ(f.store->sessionNotice(),
              QString("Session temporaire. Reconnexion requise au prochain lancement. Le trousseau a refusé."));

    // When storing the address fails as well, that failure replaces it.
    StoreFixture g;
    test::waitFor(g.store->start());
    g.auth->signInResult = FakeAuthorization::account(g.gmail.address());
    g.auth->keychainFailureOnConnect = "x";
    g.auth->rememberFailure = std::make_exception_ptr(KeychainFailure::unreadable());
    test::waitFor(g.store->connect(std::nullopt));
    EXPECT_EQ(g.store->sessionNotice(), KeychainFailure::unreadable().description());
}

TEST(MailboxSession, SignInFailures)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    // A client file that is not a desktop client.
    const QString file = f.dir.path() + "/client.json";
    f.writeFile(file, R"({"web":{"client_id":"x"}})");
    test::waitFor(f.store->connect(file));
    EXPECT_EQ(f.store->accountNotice(), SignInError::desktopCredentials().description());
    EXPECT_FALSE(f.store->connected());
    EXPECT_FALSE(f.store->connecting());

    // A cancelled sign-in leaves no notice.
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
    Cancellation cancelled;
    cancelled.cancel();
    test::waitFor(f.store->connect(std::nullopt, cancelled));
    EXPECT_FALSE(f.store->accountNotice());
    EXPECT_FALSE(f.store->connected());
    EXPECT_FALSE(f.store->connecting());
}

TEST(MailboxSession, SignOut)
{
    StoreFixture f;
    f.storeAccount();
    f.gmail.add(Mail("m1").thread("t1"));
    test::waitFor(f.store->start());
    f.store->select(MailFolder::sent);
    ASSERT_TRUE(spinUntil([&] { return !f.store->isLoading(); }));
    ASSERT_TRUE(f.store->connected());

    f.auth->disconnectFailure = std::make_exception_ptr(KeychainFailure::access("la suppression de la connexion", -1));
    EXPECT_FALSE(test::waitFor(f.store->disconnect()));
    EXPECT_TRUE(f.store->connected());
    EXPECT_TRUE(f.store->accountNotice().has_value());

    f.auth->disconnectFailure = nullptr;
    EXPECT_TRUE(test::waitFor(f.store->disconnect()));
    EXPECT_FALSE(f.store->connected());
    EXPECT_FALSE(f.store->canSend());
    EXPECT_EQ(f.store->drafts().account(), "demo");
    EXPECT_EQ(f.store->folder(), MailFolder::sent);
    EXPECT_EQ(f.store->contents(MailFolder::inbox)->conversations().size(), DemoMail::conversations().size());
    EXPECT_TRUE(f.store->showsDemoRows());
    EXPECT_FALSE(f.store->accountNotice());
    EXPECT_FALSE(f.store->sessionNotice());
    EXPECT_FALSE(f.store->accountEmail());
    EXPECT_FALSE(test::waitFor(f.store->disconnect()));
}

TEST(MailboxSession, AccountNameAndProfileTask)
{
    StoreFixture f;
    f.storeAccount();
    f.auth->profile = GoogleUserProfile{QString("  \n"), std::nullopt};
    test::waitFor(f.store->start());
    ASSERT_TRUE(spinUntil([&] { return f.store->userProfile().has_value(); }));
    EXPECT_EQ(f.auth->profileRequests, 1);
    EXPECT_EQ(f.store->accountName(), f.gmail.address());

    StoreFixture g;
    g.storeAccount();
    g.auth->profile = GoogleUserProfile{QString("  Camille Renaud \n"), std::nullopt};
    test::waitFor(g.store->start());
    ASSERT_TRUE(spinUntil([&] { return g.store->userProfile().has_value(); }));
    EXPECT_EQ(g.store->accountName(), QString("Camille Renaud"));
}
