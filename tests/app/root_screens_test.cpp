/*
 * Runs the mailbox window through its launch and checks which root screen comes up: progress while
 * the stored account is being restored, then welcome or the mailbox. Most tests prepare the fake
 * account, the fake Gmail or the snapshot first and call open() afterwards, because the launch
 * reads that state. Gates on the fake authorization hold a launch step still so that a passing
 * state can be looked at, and waitForScreen or spinUntil carry the test to the next one. The last
 * tests cover stored settings, window sizes and drafts written at closing.
 */
#include "app/OpeningProgress.h"
#include "app/WindowFixture.h"
#include "auth/SignInError.h"
#include "look/VeltronaSettings.h"
#include "settings/PreferencePreviewPicker.h"
#include "store/DemoMail.h"
#include "store/Drafts.h"

#include <QFile>
#include <QTimeZone>
#include <QLabel>
#include <QPushButton>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

namespace {

// Builds a conversation dated in March 2024 at 09:30 UTC, so `day` must be 1 to 31 for the date to
// be valid. Its one message id comes from the conversation's: "t2" gives "t2-m".
Conversation row(const QString& id, const QString& subject, const QString& from, qint64 day)
{
    Conversation conversation;
    conversation.id = id;
    conversation.subject = subject;
    conversation.correspondent = from;
    conversation.snippet = QStringLiteral("Aperçu de ") + subject;
    conversation.date = QDateTime(QDate(2024, 3, int(day)), QTime(9, 30), QTimeZone::utc());
    conversation.messageIDs = {id + "-m"};
    return conversation;
}


}  // namespace

class RootScreens : public WindowTest {};

TEST_F(RootScreens, FirstLaunchShowsTheOpeningThenTheWelcomeScreenAndTheDemoFromTheMenu)
{
    // Closed before open(), or the restore could end before the progress screen is looked at.
    auth->restoreGate.close();
    open();
    ASSERT_TRUE(waitForScreen(Screen::progress));
    const QList<QLabel*> labels = view().currentScreen()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Ouverture de Veltrona…"));
    saveScreenshot("opening");

    auth->restoreGate.release();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    EXPECT_FALSE(store().restoring());
    saveScreenshot("welcome");

    QAction* demo = item(Item::showDemo);
    // The action is triggered from code, without opening a menu, so its being visible to the user
    // is checked apart.
    ASSERT_TRUE(demo->isVisible());
    demo->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    EXPECT_TRUE(view().showingDemo());
    auto* screen = qobject_cast<MailboxScreen*>(view().currentScreen());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->listArea()->header()->badge()->isVisible());
    EXPECT_EQ(screen->listArea()->header()->badge()->text(), QStringLiteral("Mode démo"));
    // Compared with the demo's own list, so adding a demo conversation doesn't break the test.
    EXPECT_EQ(shownRows().size(), DemoMail::conversations().size());
    saveScreenshot("demo");
}

TEST_F(RootScreens, AStoredAccountShowsItsSnapshotRowsBeforeGmailAnswers)
{
    const QString key = ConversationCache::accountKey(gmail.address());
    ConversationCache::Snapshot snapshot;
    snapshot.historyID = "100";
    snapshot.conversations = {row("t2", "Facture de mars", "Bureau", 12), row("t1", "Réunion", "Alice", 3)};
    // Saved under the key of the same address as the stored account below, and before open(), so
    // that the launch finds it.
    ConversationCache(cacheRoot()).saveSnapshot(snapshot, key, MailFolder::inbox);
    auth->stored = FakeAuthorization::account(gmail.address());
    auth->restoreGate.close();
    auth->tokenGate.close();  // no Gmail answer until the end
    open();
    ASSERT_TRUE(waitForScreen(Screen::progress));
    EXPECT_FALSE(view().launchScreenReady());
    // The launch's window shows once its screen is ready: with the snapshot's rows, never with the
    // demo's rows or an empty list in between. What the first ready moment holds:
    std::optional<qsizetype> rowsWhenFirstReady;
    // Keeps the row count of the first ready moment only: once the optional holds a value, later
    // changes can't overwrite it. A window ready with an empty list would leave 0 here and fail
    // the comparison with 2 below, even if the rows came right after.
    auto checkReady = [&] {
        if (!rowsWhenFirstReady && view().launchScreenReady()) {
            EXPECT_EQ(view().rootScreen(), Screen::mailbox);
            rowsWhenFirstReady = store().conversations().size();
        }
    };
    // The watch ends with this test's body, before the fixture's own ending changes the store.
    QObject watch;
    // Both signals are watched, as either may be the one after which the screen is ready. They are
    // connected while the restore gate is still closed, so the first ready moment isn't missed.
    QObject::connect(&store(), &Mailbox::changed, &watch, checkReady);
    QObject::connect(&view(), &InboxView::rootScreenChanged, &watch, checkReady);

    auth->restoreGate.release();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 2; }));
    // An empty optional is not equal to 2 either, so this also fails if no ready moment was seen.
    EXPECT_EQ(rowsWhenFirstReady, 2);
    EXPECT_TRUE(shownRows()[0].contains("Facture de mars"));
    EXPECT_TRUE(shownRows()[1].contains("Réunion"));
    // The first synchronisation starts once these rows are on screen, and Gmail has not answered.
    EXPECT_TRUE(spinUntil([&] { return store().isLoading(); }));
    EXPECT_EQ(shownRows().size(), 2);
    EXPECT_FALSE(view().showingDemo());
}

TEST_F(RootScreens, SigningInFromTheWelcomeScreenLeadsToTheMailboxAndEndsTheDemo)
{
    gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").subject("Bonjour").date(QDateTime(QDate(2024, 5, 2), QTime(8, 0), QTimeZone::utc())));
    auth->signInResult = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));

    view().connectGmail(clientFile());
    // The three conditions must hold at once, so the checks below don't read a mailbox still
    // connecting or loading.
    ASSERT_TRUE(spinUntil([&] { return store().connected() && !store().isLoading() && !store().connecting(); }));
    EXPECT_FALSE(view().showingDemo());
    EXPECT_EQ(view().rootScreen(), Screen::mailbox);
    // Gmail holds the single thread "t1", so one row means that the demo's rows are gone too.
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 1; }));
    EXPECT_TRUE(shownRows()[0].contains("Bonjour"));
    auto* screen = qobject_cast<MailboxScreen*>(view().currentScreen());
    EXPECT_FALSE(screen->listArea()->header()->badge()->isVisible());
    saveScreenshot("connected");
}

TEST_F(RootScreens, AFailedRestoreShowsItsNoticeOnTheWelcomeScreen)
{
    // Set before open(), since the restore that throws it is part of the launch.
    auth->restoreFailure = std::make_exception_ptr(SignInError::expired());
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    EXPECT_EQ(store().notice(), SignInError::expired().description());
}

TEST_F(RootScreens, StoredLayoutAndSidebarSettingsAreReadBack)
{
    // An invalid QVariant stands for a setting never written. Stored names match by exact case:
    // "sidePeak" is read back, while "sidepeak" falls back to compact like an unknown name.
    struct Case {
        QVariant display;
        MailDisplay expected;
    } cases[] = {
        {QVariant(), MailDisplay::compact},
        {QStringLiteral("compact"), MailDisplay::compact},
        {QStringLiteral("sidePeak"), MailDisplay::sidePeak},
        {QStringLiteral("sidepeak"), MailDisplay::compact},
        {QStringLiteral("grid"), MailDisplay::compact},
    };
    for (const Case& c : cases) {
        VeltronaSettings settings;
        // Without this, the value of the preceding case would remain for a case that writes none.
        settings.clear();
        if (c.display.isValid())
            settings.setValue("mailDisplay", c.display);
        settings.setValue("sidebarVisible", false);
        settings.sync();
        InboxView view(makeStore());
        EXPECT_EQ(view.displayMode(), c.expected) << c.display.toString().toStdString();
        EXPECT_FALSE(view.sidebarVisible());
        // Lets the restore end before this turn's view is destroyed; it is a wait, not a check.
        spinUntil([&] { return !view.mailbox().restoring(); });
    }
}

TEST_F(RootScreens, WindowSizeAndLayoutModes)
{
    open();
    EXPECT_EQ(view().size(), QSize(1040, 700));
    EXPECT_EQ(view().minimumSize(), QSize(700, 490));
    EXPECT_EQ(allMailDisplays(), (QList<MailDisplay>{MailDisplay::compact, MailDisplay::sidePeak}));
    // Each mode must survive the trip to its stored name and back.
    for (MailDisplay mode : allMailDisplays())
        EXPECT_EQ(mailDisplayFromRawValue(rawValue(mode)), mode);
    // The conversion itself reports an unknown name as nullopt; falling back to compact is left to
    // the code reading the settings.
    EXPECT_EQ(mailDisplayFromRawValue(u"Compact"), std::nullopt);
    for (const QImage* preview : {&MailDisplayPreview::compactLight(), &MailDisplayPreview::compactDark(),
                                  &MailDisplayPreview::sidePeakLight(), &MailDisplayPreview::sidePeakDark()})
        EXPECT_FALSE(preview->isNull());
}

TEST_F(RootScreens, DraftsAreWrittenWhenTheWindowGoes)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    MailComposition composition;
    DraftFields fields;
    fields.subject = QStringLiteral("Brouillon à garder");
    fields.note = QStringLiteral("Écrit juste avant de quitter.");
    store().drafts().update(composition, fields);
    // The path is worked out while the window is open, so nothing has to be asked of the store
    // after the close.
    const QString file = store().drafts().directory() + "/" + DraftStore::fileName(composition.id);
    // The update alone has written nothing yet, which shows that the file found below comes from
    // closing the window.
    EXPECT_FALSE(QFile::exists(file));
    closeWindow();
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(file); }));
}
