// The notifications section: what it shows without an account, and the switch end to end with a
// real sign-in session restored from the test keyring, the loopback Google server, the real
// helper program (the installed "veltrona-notifications") and a private session bus for it.
#include "SettingsFixture.h"

#include "auth/GoogleAuth.h"
#include "auth/KeyringFixture.h"
#include "background/BackgroundMailService.h"
#include "background/PrivateBus.h"
#include "platform/Autostart.h"
#include "platform/Desktop.h"
#include "platform/HelperPresence.h"
#include "settings/NotificationSettings.h"
#include "support/GoogleSignInPages.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// One string does two jobs: TearDown uses it as the bus name to ask the helper to quit and to
// check whether it still runs, and entryPath uses it as the base name of the autostart file. The
// helper must use the same name for both, or the file checks would look in the wrong place.
const QString helperName = QStringLiteral("app.veltrona.Veltrona.notifications");

// Gives null when the shown panel is of another type, so callers assert the result. Call it again
// after leaving the section and coming back, rather than keeping the earlier pointer.
NotificationSettings* showNotifications(AccountSettingsSheet* sheet)
{
    choose(sheet, AccountPreference::notifications);
    return qobject_cast<NotificationSettings*>(sheet->content());
}

class NotificationsWithoutAccount : public SettingsTest {};

}  // namespace

TEST_F(NotificationsWithoutAccount, TheDemoAndTheLaunchRestoreOfferNoSwitch)
{
    demo();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    NotificationSettings* section = showNotifications(sheet);
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->toggle()->isOn());
    EXPECT_FALSE(section->switchRow()->isEnabled());
    EXPECT_FALSE(section->approvalButton()->isVisible());
    EXPECT_TRUE(section->textLine()->isVisible());
    EXPECT_EQ(section->textLine()->text(), NotificationSettings::connectHint());
    EXPECT_EQ(section->toggle()->accessibleName(), NotificationSettings::switchTitle());
    closeWindow();

    // While the stored account is restored: disabled, and no hint.
    auth->stored = FakeAuthorization::account(gmail.address());
    // The gate has to be closed before the window opens. Otherwise the restore could finish before
    // the sheet is inspected, and the section would be checked in the wrong state.
    auth->restoreGate.close();
    open();
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    section = showNotifications(sheet);
    ASSERT_TRUE(section);
    // Proves the restore is still under way, because the two checks below only mean something in
    // that state.
    ASSERT_TRUE(store().restoring());
    EXPECT_FALSE(section->switchRow()->isEnabled());
    EXPECT_FALSE(section->textLine()->isVisible());
    auth->restoreGate.release();
}

namespace {

// Runs the window against the loopback server and the helper against a private bus. The client
// factory captures the fixture and hands out the address of the pacer, so the window must go
// before them. Members are destroyed in reverse order, which keeps this true even when TearDown
// has not reset the window.
class NotificationSwitch : public KeyringTest {
protected:
    QTemporaryDir dir;
    GmailMailbox gmail{"moi@exemple.fr", "e2e-token"};
    GoogleSignInPages pages{gmail};
    TestServer server;
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    PrivateBus bus;
    // Read when the fixture is constructed, so it holds the outer value before SetUp replaces the
    // variable.
    QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    std::shared_ptr<GoogleAuth> auth;
    std::unique_ptr<VeltronaWindow> window;
    QList<QUrl> opened;

    void SetUp() override
    {
        KeyringTest::SetUp();
        ASSERT_TRUE(bus.isConnected());
        pages.serve(server);
        VeltronaSettings().clear();
        VeltronaApp::configureApplication();
        // The helper runs on a bus of this test's own, so helpers of tests side by side never meet.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        BackgroundMailService::setBus(bus.connection());
        BackgroundMailService::setHelperExecutable(QFileInfo(QStringLiteral(VELTRONA_EXECUTABLE_PATH)).dir().filePath(
            QStringLiteral("veltrona-notifications")));
        // Records the folder instead of opening a file manager, which lets the test compare the
        // exact URL.
        desktop::setFolderOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // The switch test first waits for status 0, which an entry left over from an earlier run
        // would contradict.
        QFile::remove(entryPath());

        GoogleAuth::Options options;
        options.tokenHost = server.url();
        options.userInfoHost = server.url();
        options.authorizationHost = server.url();
        // No browser can be started, so the session can only come from the account saved below.
        options.openBrowser = [](const QUrl&) { return false; };
        options.keychainService = service;
        auth = std::make_shared<GoogleAuth>(options);
        GoogleAuth::Account account{{QStringLiteral("7-x.apps.googleusercontent.com"), std::nullopt},
                                    QString::fromLatin1(GoogleSignInPages::refreshToken)};
        account.sendGranted = true;
        account.modifyGranted = true;
        account.email = gmail.address();
        account.cacheKey = ConversationCache::accountKey(gmail.address());
        // The write must be finished before the window is built, because the window's sign-in
        // session is restored from this keyring item.
        test::waitFor(account.save(service));

        // Each client made here shares the one HTTP session and the one pacer, and talks to the
        // loopback server whatever the token.
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        window = std::make_unique<VeltronaWindow>(
            std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts", factory));
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // All three conditions are needed: a connected store may still be restoring or loading its
        // first messages, and a test would then start on a moving state.
        ASSERT_TRUE(spinUntil([this] { return store().connected() && !store().restoring() && !store().isLoading(); }, 20000));
    }

    // The order matters: the window stops using the helper first, then the helper is asked to quit
    // over the private bus, and only then are the overrides removed. The window may be null, since
    // a failed assertion in SetUp ends it early and TearDown still runs.
    void TearDown() override
    {
        if (window) {
            spinUntil([this] { return !store().connecting() && !store().isLoading(); });
            window.reset();
        }
        HelperPresence::requestQuit(helperName, bus.connection());
        // The quit request does not wait for the process to end, so the bus is polled for up to
        // five seconds. The result is ignored, so a slow helper does not fail the test.
        spinUntil([this] { return !test::waitFor(HelperPresence::isRunning(helperName, bus.connection())); }, 5000);
        desktop::setFolderOpener({});
        BackgroundMailService::setBus(std::nullopt);
        BackgroundMailService::setHelperExecutable(QString());
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        QFile::remove(entryPath());
        // Removes the plain file that the failing-helper test may leave in place of the folder. A
        // real directory is left alone, because QFile::remove only deletes files.
        QFile::remove(AutostartEntry::folder());
    }

    Mailbox& store() const { return window->inboxView()->mailbox(); }
    static QString entryPath() { return AutostartEntry::folder() + "/" + helperName + ".desktop"; }
    // Counts the keyring items that match the notifications query: 1 while the switch is on, 0
    // once it is off or has failed.
    int copies() const { return int(stored(GoogleAuth::Account::notificationsQuery(service)).size()); }

    // Goes through the menu action as a user would, then polls, since the sheet need not be
    // visible at once. On a timeout it returns whatever the last poll found, possibly null, so
    // callers assert it.
    AccountSettingsSheet* openSheet()
    {
        window->commands()->action(MailboxCommands::Item::settings)->trigger();
        AccountSettingsSheet* sheet = nullptr;
        spinUntil([&] {
            sheet = window->inboxView()->settingsSheet();
            return sheet && sheet->isVisible();
        });
        return sheet;
    }
};

}  // namespace

TEST_F(NotificationSwitch, OnWritesTheEntryAndTheKeyringCopyOffRemovesBoth)
{
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    NotificationSettings* section = showNotifications(sheet);
    ASSERT_TRUE(section);
    // An unlit switch alone could also mean that the helper has not answered yet. Status 0 is the
    // answer "off"; further down, 1 stands for on and 2 for an entry that exists but is disabled.
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailStatus() == 0; }, 20000));
    EXPECT_FALSE(section->toggle()->isOn());
    EXPECT_TRUE(section->switchRow()->isEnabled());
    EXPECT_FALSE(section->textLine()->isVisible());
    EXPECT_FALSE(section->approvalButton()->isVisible());

    QTest::mouseClick(section->toggle(), Qt::LeftButton);
    // The entry is written by another process, so the file and the keyring are checked only after
    // the status has arrived. On a timeout the store's notice is printed as the reason.
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailStatus() == 1; }, 30000))
        << store().backgroundMailNotice().value_or(QString()).toStdString();
    EXPECT_TRUE(section->toggle()->isOn());
    EXPECT_TRUE(QFileInfo::exists(entryPath()));
    EXPECT_EQ(copies(), 1);
    EXPECT_FALSE(section->textLine()->isVisible());
    saveSheet(sheet, "settings-notifications-on");

    // The user switches the entry off outside the program: shown again, the section reads the
    // helper anew instead of trusting its last reading.
    QFile entry(entryPath());
    // Appending keeps the helper's own lines and adds the key that, in the desktop entry format,
    // makes an autostart entry count as deleted.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    entry.close();
    choose(sheet, AccountPreference::shortcuts);
    section = showNotifications(sheet);
    ASSERT_TRUE(section);
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailStatus() == 2; }, 30000));
    // The switch stays on in status 2: the entry and the user's choice are still there, and only
    // the approval is lacking, which the button offers.
    EXPECT_TRUE(section->toggle()->isOn());
    ASSERT_TRUE(section->approvalButton()->isVisible());
    EXPECT_EQ(section->approvalButton()->text(), QStringLiteral("Autoriser l’exécution en arrière-plan…"));
    saveSheet(sheet, "settings-notifications-approval");
    QTest::mouseClick(section->approvalButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(AutostartEntry::folder()));

    // The user approves outside the program and comes back: the status is read again, the
    // button goes and the switch stays on.
    QByteArray approved;
    {
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        approved = file.readAll().replace("Hidden=true\n", "");
    }
    {
        // This scope ends before the status is read again, so the file is closed and its content
        // is on disk by then. Truncating makes the result exactly the bytes from before
        // "Hidden=true" was appended.
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(approved);
    }
    // Both signals are sent by hand to imitate leaving and returning without depending on the
    // desktop's real focus.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailStatus() == 1; }, 30000));
    EXPECT_FALSE(section->approvalButton()->isVisible());
    EXPECT_TRUE(section->toggle()->isOn());

    // Asking for the state the switch already shows does nothing.
    section->request(true);
    EXPECT_TRUE(QFileInfo::exists(entryPath()));

    // A click while the store still talks to the helper is ignored; the user clicks again.
    ASSERT_TRUE(spinUntil(
        [&] {
            // The status is tested before each click. Clicking first could switch notifications on
            // again just after they had gone off.
            if (store().backgroundMailStatus() == 0)
                return true;
            QTest::mouseClick(section->toggle(), Qt::LeftButton);
            return false;
        },
        60000));
    EXPECT_FALSE(section->toggle()->isOn());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_EQ(copies(), 0);
    EXPECT_FALSE(section->approvalButton()->isVisible());
}

TEST_F(NotificationSwitch, AFailingHelperShowsWhyAndTheSwitchStaysOff)
{
    // The helper cannot write its entry: a file stands where the autostart folder goes.
    QDir(AutostartEntry::folder()).removeRecursively();
    // Only the parent is created, so that the next lines can put an empty file at the folder's own
    // path.
    QDir().mkpath(QFileInfo(AutostartEntry::folder()).path());
    QFile blocker(AutostartEntry::folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    NotificationSettings* section = showNotifications(sheet);
    ASSERT_TRUE(section);
    QTest::mouseClick(section->toggle(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailNotice().has_value(); }, 30000));
    EXPECT_EQ(*store().backgroundMailNotice(), BackgroundMailError().description());
    EXPECT_TRUE(section->textLine()->isVisible());
    EXPECT_EQ(section->textLine()->text(), BackgroundMailError().description());
    EXPECT_FALSE(section->toggle()->isOn());
    // A failed attempt must leave no credentials behind for a helper that will not run.
    EXPECT_EQ(copies(), 0);
    saveSheet(sheet, "settings-notifications-failed");

    // The next use clears the text before it tries again.
    QFile::remove(AutostartEntry::folder());
    // Clicks while the store still reads the helper after the failure are ignored; the first one
    // taken clears the text before anything else.
    ASSERT_TRUE(spinUntil(
        [&] {
            // Here the click comes before the check, and the loop ends as soon as the notice is
            // gone. A further click after that could undo the switch-on that the next wait
            // expects.
            QTest::mouseClick(section->toggle(), Qt::LeftButton);
            return !store().backgroundMailNotice().has_value();
        },
        30000));
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailStatus() == 1; }, 30000));
    EXPECT_FALSE(section->textLine()->isVisible());
    // Switching off again also shows that the helper works normally after its failure, and it
    // leaves the entry and the keyring without traces for the next test.
    QTest::mouseClick(section->toggle(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return store().backgroundMailStatus() == 0; }, 30000));
}
