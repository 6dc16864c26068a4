// The window launched with the account in a keyring found locked: a real sign-in session over
// the test session's Secret Service and the loopback Google pages.
#include "app/WindowFixture.h"

#include "auth/GoogleAuth.h"
#include "auth/KeychainFailure.h"
#include "auth/LockedKeyring.h"
#include "store/EarlierRun.h"
#include "support/GoogleSignInPages.h"

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

class LockedKeyringWindow : public WindowTest {
protected:
    GoogleSignInPages pages{gmail};
    QString service;
    std::shared_ptr<GoogleAuth> google;

    void SetUp() override
    {
        service = QStringLiteral("app.veltrona.Veltrona.test.LockedKeyringWindow.%1")
                      .arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (const auto& key : {GoogleAuth::Account::keychainQuery(service), GoogleAuth::Account::notificationsQuery(service)}) {
            const int status = test::waitFor(keyring::remove(key));
            ASSERT_TRUE(status == keyring::success || status == keyring::itemNotFound);
        }
        pages.serve(server);
        GoogleAuth::Options options;
        options.tokenHost = server.url();
        options.userInfoHost = server.url();
        options.keychainService = service;
        google = std::make_shared<GoogleAuth>(options);
    }

    void TearDown() override
    {
        closeWindow();
        // The pages go before the server: it answers with the mailbox alone from here.
        gmail.serve(server);
    }

    void openOnGoogle()
    {
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        window = std::make_unique<VeltronaWindow>(
            std::make_unique<Mailbox>(google, ConversationCache(cacheRoot()), dir.path() + "/drafts", factory));
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }

    void leaveEarlierRun() const
    {
        test::leaveEarlierRun(ConversationCache(cacheRoot()), gmail.address(), gmail.historyId(), true);
    }

    ListHeader* header() const
    {
        auto* screen = qobject_cast<MailboxScreen*>(view().currentScreen());
        return screen ? screen->listArea()->header() : nullptr;
    }
};

// Locked at launch: the mailbox with its last rows and the keyring's refusal, never the welcome
// screen nor a new sign-in; Ctrl+R asks the keyring again, and once it is unlocked the mailbox
// comes up to date.
TEST_F(LockedKeyringWindow, ShowsTheLastRowsAndTheRefusalThenSyncsOnceUnlocked)
{
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@exemple.fr>").subject("Nouveau"));
    leaveEarlierRun();
    LockedKeyring locked({{GoogleAuth::Account::keychainQuery(service), test::storedAccount(gmail.address())}});
    ASSERT_TRUE(locked.ready());
    const QString refusal = KeychainFailure::access(KeychainFailure::loadAction(), keyring::otherFailure).description();

    openOnGoogle();
    ASSERT_TRUE(waitForScreen(Screen::mailbox, 20000));
    ASSERT_TRUE(spinUntil([this] { return !store().restoring(); }, 20000));
    EXPECT_EQ(view().rootScreen(), Screen::mailbox);
    EXPECT_EQ(shownRows(), QStringList{"Bob\nAncien"});
    ASSERT_TRUE(header());
    EXPECT_TRUE(header()->noticeTexts().contains(refusal)) << header()->noticeTexts().join('|').toStdString();
    const AccountMenuRows rows = view().accountMenuRows();
    EXPECT_FALSE(rows.authorizationTitle);
    EXPECT_EQ(rows.connectionTitle, QStringLiteral("Déconnexion"));
    EXPECT_TRUE(item(Item::refresh)->isEnabled());
    EXPECT_EQ(pages.answered(), 0);
    saveScreenshot("locked-keyring");

    ASSERT_TRUE(locked.unlock());
    QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([this] { return shownRows().contains("Alice\nNouveau") && !store().isLoading(); }, 20000))
        << shownRows().join('|').toStdString();
    EXPECT_FALSE(store().keyringRefused());
    EXPECT_FALSE(header()->noticeTexts().contains(refusal));
}
