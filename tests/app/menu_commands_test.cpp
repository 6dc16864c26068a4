/*
 * Checks the window's menu commands: their titles, order and shortcuts, and when each can be used.
 * The tests walk one window through its screens by triggering items, typing Ctrl shortcuts or
 * clicking, and compare the items with an expected ItemState at each stop. Passing states such as
 * opening, loading and signing in are held still by closing a gate on the fake authorization
 * before the step that would run through them, then releasing it.
 */
#include "app/WindowFixture.h"

#include "app/CompactComposerOverlay.h"
#include "look/VeltronaAppearance.h"
#include "sidebar/Sidebar.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

namespace {

// Filled by position, so the order of the fields matters: {true, false, true, true, false,
// hideSidebar} is the demo mailbox, with everything but the demo and refresh items available. Quit
// has no field because it is expected enabled in every state.
struct ItemState {
    bool settings, demo, newMessage, sidebar, refresh;
    QString sidebarTitle;
};

// The title names what the command would do, so a visible sidebar gives "Masquer". In the states
// below where the item is disabled, the title expected is this one, even over a mailbox.
const QString showSidebar = QStringLiteral("Afficher la barre latérale");
const QString hideSidebar = QStringLiteral("Masquer la barre latérale");

}  // namespace

class MenuCommands : public WindowTest {
protected:
    void expectItems(const ItemState& expected, const char* where)
    {
        SCOPED_TRACE(where);
        // Brings the items up to date first, so the comparison reflects the window at this moment.
        window->commands()->refresh();
        EXPECT_EQ(item(Item::settings)->isEnabled(), expected.settings);
        // The demo item is hidden as well as disabled when it does not apply; the others are only
        // disabled.
        EXPECT_EQ(item(Item::showDemo)->isVisible(), expected.demo);
        EXPECT_EQ(item(Item::showDemo)->isEnabled(), expected.demo);
        EXPECT_EQ(item(Item::newMessage)->isEnabled(), expected.newMessage);
        EXPECT_EQ(item(Item::sidebar)->isEnabled(), expected.sidebar);
        EXPECT_EQ(item(Item::refresh)->isEnabled(), expected.refresh);
        EXPECT_EQ(item(Item::sidebar)->text(), expected.sidebarTitle);
        EXPECT_TRUE(item(Item::quit)->isEnabled());
    }
    // The key goes to the window with no menu open, so the item is reached through its shortcut
    // alone.
    void press(Qt::Key key) { QTest::keyClick(window.get(), key, Qt::ControlModifier); }
};

TEST_F(MenuCommands, TitlesAndShortcutsInMenuOrder)
{
    open();
    struct Case {
        Item item;
        QString menu;
        QString title;
        QString shortcut;
    } cases[] = {
        {Item::settings, "Veltrona", "Réglages…", "Ctrl+,"},
        {Item::quit, "Veltrona", "Quitter", "Ctrl+Q"},
        {Item::showDemo, "Fichier", "Découvrir la démo", ""},
        {Item::newMessage, "Fichier", "Nouveau message", "Ctrl+N"},
        {Item::sidebar, "Présentation", showSidebar, "Ctrl+B"},
        {Item::refresh, "Présentation", "Actualiser la boîte", "Ctrl+R"},
    };
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    // Reads the menus as they are laid out, leaving separators out. The order of the rows in
    // `cases` is thus part of what is tested.
    QStringList order;
    for (QAction* menu : window->menuBar()->actions())
        for (QAction* action : menu->menu()->actions())
            if (!action->isSeparator())
                order.append(menu->text() + " > " + action->text());
    QStringList expectedOrder;
    for (const Case& c : cases) {
        expectedOrder.append(c.menu + " > " + c.title);
        EXPECT_EQ(item(c.item)->text(), c.title);
        EXPECT_EQ(item(c.item)->shortcut().toString(QKeySequence::NativeText), c.shortcut) << c.title.toStdString();
    }
    EXPECT_EQ(order, expectedOrder);
}

TEST_F(MenuCommands, EnabledPerScreen)
{
    // Closed before open(), or the restore could finish before the progress screen is seen.
    auth->restoreGate.close();
    open();
    ASSERT_TRUE(waitForScreen(Screen::progress));
    expectItems({true, false, false, false, false, showSidebar}, "opening");

    auth->restoreGate.release();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    expectItems({true, true, false, false, false, showSidebar}, "welcome");

    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    expectItems({true, false, true, true, false, hideSidebar}, "demo mailbox");
}

TEST_F(MenuCommands, RefreshOnlyWhenConnectedAndIdle)
{
    auth->stored = FakeAuthorization::account(gmail.address());
    // Holds the token back, so the mailbox is on screen while its first load is still running.
    auth->tokenGate.close();
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return store().isLoading(); }));
    expectItems({true, false, true, true, false, hideSidebar}, "connected, loading");
    auth->tokenGate.release();
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading(); }));
    expectItems({true, false, true, true, true, hideSidebar}, "connected, idle");

    // With the record emptied, any request served from here on comes after the shortcut.
    gmail.clearServed();
    press(Qt::Key_R);
    // The store is idle when the key is pressed, so waiting for idleness alone could succeed
    // before the refresh had begun.
    ASSERT_TRUE(spinUntil([&] { return !gmail.served().isEmpty() && !store().isLoading(); }));
}

TEST_F(MenuCommands, ShortcutsWorkWithoutOpeningAMenu)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));

    press(Qt::Key_B);
    EXPECT_FALSE(view().sidebarVisible());
    EXPECT_EQ(VeltronaSettings().value("sidebarVisible").toBool(), false);
    // Read without calling refresh(), unlike expectItems, so the title must have followed the
    // sidebar by itself.
    EXPECT_EQ(item(Item::sidebar)->text(), showSidebar);
    press(Qt::Key_B);
    EXPECT_TRUE(view().sidebarVisible());
    EXPECT_EQ(VeltronaSettings().value("sidebarVisible").toBool(), true);
    EXPECT_EQ(item(Item::sidebar)->text(), hideSidebar);

    press(Qt::Key_N);
    ASSERT_TRUE(view().composerDraft());
    EXPECT_EQ(view().composerDraft()->displayMode, MailDisplay::compact);
    // The composer has to close first: while a compact one is open the settings item is disabled,
    // and Ctrl+comma would do nothing.
    view().closeComposer();

    press(Qt::Key_Comma);
    EXPECT_TRUE(view().accountSettingsPresented());
    ASSERT_TRUE(view().settingsSheet());
    view().settingsSheet()->reject();
    EXPECT_FALSE(view().accountSettingsPresented());
}

TEST_F(MenuCommands, ComposerAndSettingsSheetTakeTheirItemsAway)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    // The sheet takes away even the settings item that opens it, and rejecting it brings back the
    // items of the screen beneath.
    view().openSettings();
    expectItems({false, false, false, false, false, showSidebar}, "settings over the welcome screen");
    view().settingsSheet()->reject();
    expectItems({true, true, false, false, false, showSidebar}, "welcome again");

    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    view().openSettings();
    expectItems({false, false, false, false, false, showSidebar}, "settings over the mailbox");
    EXPECT_FALSE(view().currentScreen()->isEnabled());
    view().settingsSheet()->reject();
    EXPECT_TRUE(view().currentScreen()->isEnabled());

    // A compact composer covers the mailbox and disables it, so the items go just as they do under
    // the settings sheet.
    view().startNewMessage();
    expectItems({false, false, false, false, false, showSidebar}, "compact composer");
    EXPECT_FALSE(view().currentScreen()->isEnabled());
    view().closeComposer();

    // A side-peak composer leaves the mailbox usable, so settings and the sidebar stay available
    // and only a second new message is refused.
    view().setDisplayMode(MailDisplay::sidePeak);
    view().startNewMessage();
    expectItems({true, false, false, true, false, hideSidebar}, "side-peak composer");
    EXPECT_TRUE(view().currentScreen()->isEnabled());
    view().closeComposer();
    expectItems({true, false, true, true, false, hideSidebar}, "composer closed");
}

TEST_F(MenuCommands, DemoItemIsAbsentWhileASignInRuns)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    // Keeps the sign-in pending, so `connecting` stays true long enough to look at the items.
    auth->connectGate.close();
    view().connectGmail(clientFile());
    ASSERT_TRUE(spinUntil([&] { return store().connecting(); }));
    expectItems({true, false, false, false, false, showSidebar}, "signing in");
    // Cancelled before the gate opens, so the sign-in gets its answer after the user gave up. That
    // late answer must neither connect the account nor leave a notice.
    view().cancelConnection();
    auth->connectGate.release();
    ASSERT_TRUE(spinUntil([&] { return !store().connecting(); }));
    EXPECT_FALSE(store().connected());
    EXPECT_EQ(store().notice(), std::nullopt);
    expectItems({true, true, false, false, false, showSidebar}, "sign-in over");
}

TEST_F(MenuCommands, AnActionWhoseValueVanishedDoesNothing)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    // A copy taken while the demo is still on offer, as a caller holding on to an older action
    // would have. Called once the settings are open, the action has to notice by itself that it no
    // longer applies.
    const InboxView::FocusedValues values = view().focusedValues();
    ASSERT_TRUE(values.showDemoAction);
    view().openSettings();
    values.showDemoAction();
    EXPECT_FALSE(view().showingDemo());
    EXPECT_EQ(view().rootScreen(), Screen::welcome);
}

// A command chosen in a menu with the mouse is still a menu command: the composer's card comes
// without its motion, while the same command from a button click moves.
TEST_F(MenuCommands, AMenuCommandChosenWithTheMouseDoesNotAnimate)
{
    // Forces motion on whatever the desktop prefers; otherwise the button's case could fail to
    // animate for an unrelated reason. The override is cleared at the end for the tests that
    // follow.
    setReduceMotionOverride(false);
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    struct Case {
        const char* label;
        bool fromMenu;
        bool animates;
    } cases[] = {
        {"the sidebar's button, clicked", false, true},
        {"Fichier > Nouveau message, clicked", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fromMenu) {
            QMenuBar* bar = window->menuBar();
            QAction* file = nullptr;
            for (QAction* menu : bar->actions())
                if (menu->text() == "Fichier")
                    file = menu;
            ASSERT_NE(file, nullptr);
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
            QMenu* menu = file->menu();
            // The popup must be on screen before its item can be clicked at the place
            // actionGeometry gives.
            ASSERT_TRUE(spinUntil([menu] { return menu->isVisible(); }));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item(Item::newMessage)).center());
        } else {
            auto* button = view().findChild<NewMessageButton*>();
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(view().composerDraft());
        // The overlay can be deleted once the composer closes, and the wait below must notice that
        // instead of using a dead pointer.
        QPointer<CompactComposerOverlay> overlay;
        // An overlay still on its way out is passed over, so the one examined belongs to the
        // composer just opened.
        for (CompactComposerOverlay* shown : window->findChildren<CompactComposerOverlay*>())
            if (!shown->leaving())
                overlay = shown;
        ASSERT_NE(overlay, nullptr);
        // Read straight after the click without running the event loop again, while a card that
        // moves is still appearing.
        EXPECT_EQ(overlay->appearing(), c.animates);
        view().closeComposer();
        // Both cases share one window, so the card must be gone or hidden before the next command
        // opens another.
        ASSERT_TRUE(spinUntil([&overlay] { return !overlay || !overlay->isVisible(); }));
    }
    setReduceMotionOverride(std::nullopt);
}
