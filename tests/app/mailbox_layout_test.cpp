// The mailbox screen's layouts in the real window: the side-peak panel's widths and backdrop, the
// compact page and composer card, the sidebar toggle's animation rule, the search field's focus
// and the account menu.
#include "app/CompactComposerOverlay.h"
#include "app/WindowFixture.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "list/ConversationListView.h"
#include "look/MailboxCloseButton.h"
#include "look/SidebarRow.h"
#include "look/VeltronaAppearance.h"
#include "reading/LetterHeader.h"
#include "reading/SidePeakPanel.h"
#include "settings/AccountSettingsSheet.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

namespace {

class MailboxLayout : public WindowTest {
protected:
    ~MailboxLayout() override { setReduceMotionOverride(false); }

    MailboxScreen* demo(MailDisplay mode = MailDisplay::compact)
    {
        setReduceMotionOverride(false);
        open();
        EXPECT_TRUE(waitForScreen(Screen::welcome));
        view().setDisplayMode(mode);
        item(Item::showDemo)->trigger();
        EXPECT_TRUE(waitForScreen(Screen::mailbox));
        return qobject_cast<MailboxScreen*>(view().currentScreen());
    }

    MailboxScreen* signedIn(bool send = true, bool modify = true)
    {
        auth->stored = FakeAuthorization::account(gmail.address(), send, modify);
        open();
        EXPECT_TRUE(waitForScreen(Screen::mailbox));
        EXPECT_TRUE(spinUntil([&] { return !store().isLoading() && !store().restoring(); }));
        return qobject_cast<MailboxScreen*>(view().currentScreen());
    }

    // The window's content made `width` points wide.
    void resizeContent(int width, int height = 700)
    {
        window->resize(width, height + (window->height() - view().height()));
        spinUntil([&] { return view().width() == width; }, 2000);
        EXPECT_EQ(view().width(), width);
    }

    QString firstID() const { return store().conversations().first().id; }
};

}  // namespace

TEST_F(MailboxLayout, SidePeakPanelWidthsFollowTheWindowAndTheChosenWidth)
{
    MailboxScreen* screen = demo(MailDisplay::sidePeak);
    ASSERT_TRUE(screen);
    SidePeakPanel* panel = screen->sidePeakPanel();
    EXPECT_FALSE(panel->isVisible());
    view().openConversation(firstID());
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(screen->sidePeakPage());
    EXPECT_EQ(screen->listStack()->currentWidget(), screen->listArea());

    // No width chosen: the panel opens at the maximum of each window width.
    struct Case {
        int window;
        int shown;
    } openings[] = {{700, 420}, {900, 540}, {1600, 760}};
    for (const Case& c : openings) {
        resizeContent(c.window);
        EXPECT_EQ(panel->panelGeometry().width(), c.shown) << c.window;
        EXPECT_EQ(screen->sidePeakPage()->width(), c.shown) << c.window;
    }

    // A drag to 450 in a wide window; narrower windows clamp it without forgetting it.
    SidePeakResizeHandle* handle = panel->handle();
    const QPoint grip(4, 200);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(310, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(310, 0));
    EXPECT_EQ(view().sidePeakReadingWidth(), 450);
    const Case afterDrag[] = {{1600, 450}, {700, 420}, {900, 450}, {1600, 450}};
    for (const Case& c : afterDrag) {
        resizeContent(c.window);
        EXPECT_EQ(panel->panelGeometry().width(), c.shown) << c.window;
    }
    EXPECT_EQ(view().sidePeakReadingWidth(), 450);

    // Assistive technology adjusts by 20 points within the bounds.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(handle);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    struct Step {
        qreal from;
        bool increase;
        qreal to;
    } steps[] = {{750, true, 760}, {760, true, 760}, {410, false, 400}, {600, false, 580}};
    for (const Step& s : steps) {
        view().setSidePeakReadingWidth(s.from);
        accessible->actionInterface()->doAction(s.increase ? QAccessibleActionInterface::increaseAction()
                                                           : QAccessibleActionInterface::decreaseAction());
        EXPECT_EQ(view().sidePeakReadingWidth(), s.to) << s.from;
        EXPECT_EQ(accessible->text(QAccessible::Value), QString("%1 points").arg(int(s.to)));
    }
}

TEST_F(MailboxLayout, SidePeakBackdropClosesTheConversationOrAsksTheComposerToClose)
{
    MailboxScreen* screen = demo(MailDisplay::sidePeak);
    ASSERT_TRUE(screen);
    resizeContent(1600);
    SidePeakPanel* panel = screen->sidePeakPanel();
    const QPoint backdrop(400, 300);

    view().openConversation(firstID());
    ASSERT_TRUE(panel->isVisible());
    QTest::mouseClick(panel, Qt::LeftButton, {}, backdrop);
    EXPECT_TRUE(view().path().isEmpty());
    // After a click the panel slides out, then goes.
    EXPECT_TRUE(panel->sliding());
    EXPECT_TRUE(spinUntil([&] { return !panel->isVisible(); }));
    // Opened without a click it is simply there; with reduced motion a click changes nothing.
    view().openConversation(firstID());
    EXPECT_FALSE(panel->sliding());
    EXPECT_EQ(panel->panelGeometry().width(), 760);
    setReduceMotionOverride(true);
    QTest::mouseClick(panel, Qt::LeftButton, {}, backdrop);
    EXPECT_FALSE(panel->sliding());
    EXPECT_FALSE(panel->isVisible());
    setReduceMotionOverride(false);

    // A composer over the open conversation: widest panel, the page kept but hidden, the list inert.
    view().openConversation(firstID());
    view().setSidePeakReadingWidth(450);
    QPointer<QWidget> page = screen->sidePeakPage();
    view().presentComposer(MailComposition{});
    ASSERT_TRUE(view().sidePeakDraft());
    EXPECT_EQ(panel->panelGeometry().width(), 760);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(panel->handle()->isVisible());
    EXPECT_FALSE(screen->listStack()->isEnabled());
    EXPECT_TRUE(screen->isEnabled());

    int requests = 0;
    QObject::connect(&view(), &InboxView::composeDismissalRequested, [&] { ++requests; });
    QTest::mouseClick(panel, Qt::LeftButton, {}, backdrop);
    EXPECT_EQ(requests, 1);
    // The composer closed itself; the conversation beneath did not.
    EXPECT_FALSE(view().composerDraft());
    EXPECT_EQ(view().path(), QStringList{firstID()});
    EXPECT_EQ(screen->sidePeakPage(), page.data());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(panel->panelGeometry().width(), 450);
    EXPECT_TRUE(screen->listStack()->isEnabled());
}

TEST_F(MailboxLayout, CompactPushesTheReadingPageAndAGoneConversationShowsAnEmptyPage)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    view().openConversation(firstID());
    ASSERT_TRUE(screen->compactPage());
    EXPECT_EQ(screen->listStack()->currentWidget()->layout()->itemAt(0)->widget(), screen->compactPage());
    EXPECT_FALSE(screen->sidePeakPanel()->isVisible());
    EXPECT_STRNE(screen->compactPage()->metaObject()->className(), "QWidget");

    view().openConversation(QStringLiteral("absent-id"));
    ASSERT_TRUE(screen->compactPage());
    EXPECT_STREQ(screen->compactPage()->metaObject()->className(), "QWidget");

    view().closeConversation();
    view().setSidePeakReadingWidth(500);  // any change of state lays the screen out again
    EXPECT_EQ(screen->listStack()->currentWidget(), screen->listArea());
    EXPECT_FALSE(screen->compactPage());

    // The same path read by the other layout: the conversation moves into the panel.
    view().openConversation(firstID());
    view().setDisplayMode(MailDisplay::sidePeak);
    EXPECT_TRUE(screen->sidePeakPanel()->isVisible());
    EXPECT_EQ(screen->listStack()->currentWidget(), screen->listArea());
    view().setDisplayMode(MailDisplay::compact);
}

TEST_F(MailboxLayout, CompactComposerCardSitsOverTheBlockedScreen)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    resizeContent(1040, 700);
    view().startNewMessage();
    CompactComposerOverlay* overlay = view().compactComposerOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), view().rect());
    EXPECT_EQ(overlay->card()->geometry(), QRect((1040 - 568) / 2, (700 - 400) / 2 - 20, 568, 400));
    EXPECT_EQ(overlay->card()->accessibleName(), QStringLiteral("Rédaction"));
    EXPECT_FALSE(screen->isEnabled());
    // Opened without a click: no motion.
    EXPECT_FALSE(overlay->appearing());

    struct Case {
        QSize window;
        QSize card;
    } cases[] = {{{700, 490}, {568, 400}}, {{600, 450}, {552, 386}}};
    for (const Case& c : cases)
        EXPECT_EQ(CompactComposerOverlay::cardGeometry(c.window).size(), c.card) << c.window.width();

    int requests = 0;
    QObject::connect(&view(), &InboxView::composeDismissalRequested, [&] { ++requests; });
    const QPointer<CompactComposerOverlay> leaving(overlay);
    const QPointer<QWidget> closing(overlay->composer());
    ASSERT_TRUE(closing);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(view().composerDraft());
    EXPECT_FALSE(view().compactComposerOverlay());
    EXPECT_TRUE(screen->isEnabled());
    // After the click the card fades out with its composer still in it, taking no more input;
    // then both go.
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->leaving());
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_TRUE(closing);
    EXPECT_FALSE(closing->isEnabled());
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !leaving && !closing;
    }));

    // Opened by a click on the new-message button it moves in, unless motion is reduced.
    for (const bool reduce : {false, true}) {
        setReduceMotionOverride(reduce);
        QTest::mouseClick(screen->sidebar()->newMessageButton(), Qt::LeftButton);
        ASSERT_TRUE(view().compactComposerOverlay());
        EXPECT_EQ(view().compactComposerOverlay()->appearing(), !reduce) << reduce;
        view().closeComposer();
    }
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view().findChildren<CompactComposerOverlay*>().isEmpty();
    }));

    // Closed by a key, a command, or a click under reduced motion, the card goes at once.
    struct Closing {
        const char* name;
        bool reduce;
        std::function<void(CompactComposerOverlay*)> close;
    } closings[] = {
        {"Escape", false,
         [this](CompactComposerOverlay* card) {
             QApplication::setActiveWindow(window.get());
             ASSERT_TRUE(spinUntil([card] { return card->composer()->isAncestorOf(QApplication::focusWidget()); }));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
             // The close button's shortcut clicks it a moment later, as a key.
             EXPECT_TRUE(spinUntil([this] { return !view().composerDraft(); }));
         }},
        {"command", false, [this](CompactComposerOverlay*) { view().closeComposer(); }},
        {"click, reduced motion", true,
         [](CompactComposerOverlay* card) { QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10)); }},
    };
    for (const Closing& c : closings) {
        SCOPED_TRACE(c.name);
        setReduceMotionOverride(c.reduce);
        view().startNewMessage();
        const QPointer<CompactComposerOverlay> card(view().compactComposerOverlay());
        ASSERT_TRUE(card && card->composer());
        const QPointer<QWidget> composer(card->composer());
        c.close(card);
        EXPECT_FALSE(view().composerDraft());
        EXPECT_FALSE(view().compactComposerOverlay());
        // Nothing fades: it is hidden now and deleted as soon as the events in hand are done.
        EXPECT_TRUE(!card || !card->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(card);
        EXPECT_FALSE(composer);
    }
}

TEST_F(MailboxLayout, TheSidebarToggleAnimatesAfterAClickOnly)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    SidebarToggleButton* inSidebar = screen->sidebar()->toggleButton();
    SidebarToggleButton* floating = screen->floatingToggle()->button();
    EXPECT_EQ(screen->sidebarColumnWidth(), 213);
    EXPECT_FALSE(screen->floatingToggle()->isVisible());
    EXPECT_EQ(inSidebar->accessibleName(), QStringLiteral("Masquer la barre latérale"));
    EXPECT_EQ(inSidebar->toolTip(), QStringLiteral("Masquer la barre latérale (Ctrl+B)"));

    // A click: the sidebar slides out.
    QTest::mouseClick(inSidebar, Qt::LeftButton);
    EXPECT_FALSE(view().sidebarVisible());
    EXPECT_TRUE(screen->sidebarAnimating());
    ASSERT_TRUE(spinUntil([&] { return screen->sidebarColumnWidth() == 0; }));
    EXPECT_TRUE(screen->floatingToggle()->isVisible());
    EXPECT_EQ(floating->accessibleName(), QStringLiteral("Afficher la barre latérale"));
    EXPECT_EQ(screen->floatingToggle()->geometry(), QRect(0, 0, 46, 48));
    EXPECT_EQ(floating->geometry(), QRect(12, 10, 34, 28));

    // The space bar on the focused toggle: at once.
    floating->setFocus(Qt::TabFocusReason);
    QTest::keyClick(floating, Qt::Key_Space);
    EXPECT_TRUE(view().sidebarVisible());
    EXPECT_FALSE(screen->sidebarAnimating());
    EXPECT_EQ(screen->sidebarColumnWidth(), 213);

    // The menu command: at once.
    item(Item::sidebar)->trigger();
    EXPECT_FALSE(view().sidebarVisible());
    EXPECT_FALSE(screen->sidebarAnimating());
    EXPECT_EQ(screen->sidebarColumnWidth(), 0);

    // Reduced motion: a click changes it at once too.
    setReduceMotionOverride(true);
    QTest::mouseClick(floating, Qt::LeftButton);
    EXPECT_TRUE(view().sidebarVisible());
    EXPECT_FALSE(screen->sidebarAnimating());
    EXPECT_EQ(screen->sidebarColumnWidth(), 213);
}

TEST_F(MailboxLayout, SearchFieldFocusFollowsTheWindow)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    SearchField* field = screen->searchField();
    Sidebar* sidebar = screen->sidebar();

    // Re-choosing the destination shown changes nothing, not even the focus.
    view().setSearchFocused(true);
    ASSERT_TRUE(view().searchFocused());
    QTest::mouseClick(sidebar->row(MailboxDestination::inbox), Qt::LeftButton);
    EXPECT_TRUE(view().searchFocused());
    // Another destination drops it.
    QTest::mouseClick(sidebar->row(MailboxDestination::sent), Qt::LeftButton);
    EXPECT_FALSE(view().searchFocused());
    EXPECT_EQ(store().folder(), MailFolder::sent);
    QTest::mouseClick(sidebar->row(MailboxDestination::inbox), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !store().conversations().isEmpty(); }));

    // A row of the list opens its conversation and takes the focus from the field.
    view().setSearchFocused(true);
    ConversationListView* list = screen->listArea()->view();
    const QRect row = list->rowRect(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 200, row.center().y()));
    EXPECT_EQ(view().path(), QStringList{firstID()});
    EXPECT_FALSE(view().searchFocused());
    view().closeConversation();

    // Asked for while the sidebar is hidden, the focus comes when the field is on screen.
    view().setSidebarVisible(false);
    view().setFocusSearchWhenShown(true);
    view().setSearchFocused(true);
    EXPECT_FALSE(view().searchFocused());
    view().setSidebarVisible(true);
    EXPECT_TRUE(view().searchFocused());
    EXPECT_FALSE(view().focusSearchWhenShown());

    // A composer takes it, and the field is off while the composer is open.
    view().startNewMessage();
    EXPECT_FALSE(view().searchFocused());
    EXPECT_FALSE(field->isEnabled());
    view().closeComposer();
    EXPECT_TRUE(field->isEnabled());
}

TEST_F(MailboxLayout, AccountMenuRowsFollowTheState)
{
    struct Case {
        const char* name;
        bool send, modify;
        bool refuseSend;  // the store turned sending off after a refused send
        std::optional<QString> authorization;
    } cases[] = {
        {"all rights", true, true, false, std::nullopt},
        {"read only", false, false, false, QStringLiteral("Autoriser les modifications")},
        {"sending refused", true, true, true, QStringLiteral("Autoriser l’envoi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailboxScreen* screen = signedIn(c.send, c.modify);
        ASSERT_TRUE(screen);
        if (c.refuseSend)
            store().setCanSend(false);
        EXPECT_EQ(screen->accountButton()->name(), gmail.address());
        QTest::mouseClick(screen->accountButton(), Qt::LeftButton);
        AccountMenuPanel* menu = screen->accountMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->settingsRow()->text(), QStringLiteral("Réglages"));
        EXPECT_EQ(menu->authorizationRow()->isVisible(), c.authorization.has_value());
        if (c.authorization) {
            EXPECT_EQ(menu->authorizationRow()->text(), *c.authorization);
        }
        EXPECT_EQ(menu->connectionRow()->text(), QStringLiteral("Déconnexion"));
        EXPECT_EQ(menu->connectionRow()->icon(), VeltronaIcon::signOut);
        EXPECT_TRUE(menu->connectionRow()->isEnabled());
        closeWindow();
    }
}

TEST_F(MailboxLayout, AccountMenuClosesOnClicksOutsideAndOnTheButton)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    AccountButton* button = screen->accountButton();
    EXPECT_EQ(button->name(), QStringLiteral("Mode démo"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Ouvrir le menu du compte"));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(view().accountMenuOpen());
    AccountMenuPanel* menu = screen->accountMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Fermer le menu du compte"));
    EXPECT_FALSE(menu->authorizationRow()->isVisible());
    EXPECT_EQ(menu->connectionRow()->text(), QStringLiteral("Connexion"));
    EXPECT_EQ(menu->connectionRow()->icon(), VeltronaIcon::avatar);
    // Placed above the button: 6 points inside the slot's sides, its bottom 6 points above it.
    const QRect slot(screen->sidebar()->accountSlot()->mapTo(screen, QPoint(0, 0)), screen->sidebar()->accountSlot()->size());
    EXPECT_EQ(menu->geometry().left(), slot.left() + 6);
    EXPECT_EQ(menu->geometry().width(), slot.width() - 12);
    EXPECT_EQ(menu->geometry().bottom() + 1, slot.top() - 6);

    // Inside the panel (its padding): it stays open.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(menu->width() / 2, 3));
    EXPECT_TRUE(view().accountMenuOpen());
    // A left click on the button toggles it closed once.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(view().accountMenuOpen());
    EXPECT_TRUE(spinUntil([&] { return !screen->accountMenu(); }));

    // A right click on the button closes it; so does a click elsewhere in the window.
    struct Case {
        const char* name;
        QWidget* target;
        Qt::MouseButton mouse;
    } cases[] = {
        {"right click on the button", button, Qt::RightButton},
        {"click on the list", screen->listArea()->view()->viewport(), Qt::LeftButton},
        {"click on a destination", screen->sidebar()->row(MailboxDestination::sent), Qt::LeftButton},
    };
    for (const Case& c : cases) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(view().accountMenuOpen()) << c.name;
        QTest::mouseClick(c.target, c.mouse);
        EXPECT_FALSE(view().accountMenuOpen()) << c.name;
    }

    // Hiding the sidebar closes it too.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(view().accountMenuOpen());
    item(Item::sidebar)->trigger();
    EXPECT_FALSE(view().accountMenuOpen());
}

TEST_F(MailboxLayout, TheAccountMenuScrollsWhenTheRoomAboveTheButtonIsShort)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    resizeContent(900, 700);
    QTest::mouseClick(screen->accountButton(), Qt::LeftButton);
    AccountMenuPanel* menu = screen->accountMenu();
    ASSERT_TRUE(menu);
    const int natural = menu->height();
    const QRect slot(screen->sidebar()->accountSlot()->mapTo(screen, QPoint(0, 0)), screen->sidebar()->accountSlot()->size());
    // Just too little room: the rows scroll, the bottom stays 6 points above the button.
    menu->place(QRect(slot.left(), natural + 12 - 20, slot.width(), slot.height()));
    EXPECT_EQ(menu->height(), natural - 20);
    EXPECT_EQ(menu->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    menu->place(QRect(slot.left(), 4, slot.width(), slot.height()));
    EXPECT_EQ(menu->height(), 0);
}

// Not a test: pictures of the layouts to look at, made on demand.
TEST_F(MailboxLayout, DISABLED_Pictures)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        applyAppearance(appearance);
        MailboxScreen* screen = demo();
        ASSERT_TRUE(screen);
        const auto shot = [&](const QString& what) {
            spinUntil([] { return false; }, 250);
            window->grab().save(folder + "/layout-" + what + "-" + name + ".png");
        };
        shot("compact");
        view().openConversation(firstID());
        shot("compact-page");
        view().closeConversation();
        view().setSidebarVisible(false);
        shot("sidebar-hidden");
        view().setSidebarVisible(true);
        QTest::mouseClick(screen->accountButton(), Qt::LeftButton);
        shot("account-menu");
        view().setAccountMenuOpen(false);
        view().startNewMessage();
        shot("composer-card");
        view().closeComposer();
        view().setDisplayMode(MailDisplay::sidePeak);
        view().openConversation(firstID());
        shot("side-peak");
        view().setSidebarVisible(false);
        shot("side-peak-sidebar-hidden");
        view().setSidebarVisible(true);
        view().presentComposer(MailComposition{});
        shot("side-peak-composer");
        view().closeComposer();
        view().closeConversation();
        view().setDisplayMode(MailDisplay::compact);
        closeWindow();
    }
    applyAppearance(VeltronaAppearance::light);
}

TEST_F(MailboxLayout, AccountMenuRowsAct)
{
    MailboxScreen* screen = demo();
    ASSERT_TRUE(screen);
    AccountButton* button = screen->accountButton();

    // The connection row asks for a client file (none is packaged); the menu stays until a
    // sign-in starts.
    view().setSearchFocused(true);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(screen->accountMenu());
    EXPECT_FALSE(view().searchFocused());  // opening the menu took the focus from the field
    QTest::mouseClick(screen->accountMenu()->connectionRow(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view().credentialsPanel() != nullptr; }));
    view().credentialsPanel()->reject();
    ASSERT_TRUE(spinUntil([&] { return !view().credentialsPanel(); }));
    ASSERT_TRUE(view().accountMenuOpen());

    // A disabled row keeps the menu open and does nothing.
    store().setModifying(true);
    ASSERT_FALSE(screen->accountMenu()->connectionRow()->isEnabled());
    QTest::mouseClick(screen->accountMenu()->connectionRow(), Qt::LeftButton);
    EXPECT_TRUE(view().accountMenuOpen());
    EXPECT_FALSE(view().credentialsPanel());
    store().setModifying(false);

    // "Réglages" closes the menu and shows the settings.
    QTest::mouseClick(screen->accountMenu()->settingsRow(), Qt::LeftButton);
    EXPECT_FALSE(view().accountMenuOpen());
    EXPECT_TRUE(view().accountSettingsPresented());
    view().setAccountSettingsPresented(false);
}

// While the settings sheet is up the screen behind it is inert, and looks as it did: nothing of
// it fades (the sidebar's names, the panel's title, a letter's page and text, the list), in both
// appearances and both layouts.
TEST_F(MailboxLayout, NothingBehindTheSettingsSheetFades)
{
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr")
                  .subject("Devis de la cuisine")
                  .html("<h2>Devis</h2><p style=\"color:#000\">Bonjour, voici le devis de la cuisine, poste par poste.</p>"
                        "<div style=\"height:120px;background:#222\"></div>")
                  .date(QDateTime(QDate(2026, 3, 2), QTime(9, 41), QTimeZone::utc())));
    gmail.add(Mail("m2").thread("t1").labels({"INBOX"}).from("Bruno Petit <bruno@exemple.fr>").to("moi@exemple.fr")
                  .subject("Re: Devis de la cuisine").text("Merci, je regarde cela ce soir.\nBruno")
                  .date(QDateTime(QDate(2026, 3, 2), QTime(11, 0), QTimeZone::utc())));
    gmail.add(Mail("m3").thread("t2").labels({"INBOX"}).from("Chloé <chloe@exemple.fr>").to("moi@exemple.fr")
                  .subject("Réunion de chantier").text("Jeudi à 9 h.")
                  .date(QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc())));
    MailboxScreen* screen = signedIn();
    ASSERT_TRUE(screen);
    resizeContent(1200, 760);
    view().openConversation("t1");
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);

    // The share of the pixels of `part` that changed.
    const auto changed = [](const QImage& a, const QImage& b, const QRect& part) {
        qint64 count = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) {
                const QColor p = a.pixelColor(x, y);
                const QColor q = b.pixelColor(x, y);
                if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}) > 24)
                    ++count;
            }
        return double(count) / double(part.width() * part.height());
    };

    for (const auto& [layout, layoutName] : {std::pair{MailDisplay::sidePeak, "side-peak"}, std::pair{MailDisplay::compact, "compact"}}) {
        view().setDisplayMode(layout);
        // The page of the other layout goes, as it does at the next turn of the program's loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, "light"}, std::pair{VeltronaAppearance::dark, "dark"}}) {
            SCOPED_TRACE(std::string(layoutName) + " " + name);
            applyAppearance(appearance);
            QWidget* page = layout == MailDisplay::sidePeak ? screen->sidePeakPage() : screen->compactPage();
            ASSERT_NE(page, nullptr);
            ReadingView* reading = page->findChild<ReadingView*>();
            ASSERT_NE(reading, nullptr);
            ASSERT_TRUE(spinUntil([&] { return reading->letterBlocks().size() == 2; }));
            HTMLLetterView* html = reading->letterBlocks().first()->body()->htmlView();
            ASSERT_NE(html, nullptr);
            ASSERT_TRUE(spinUntil([&] { return html->pageHeight() && html->skeleton()->isHidden(); }, 30000));
            // The focus where no part compared draws its ring: the ring goes with the focus.
            reading->closeButton()->setFocus(Qt::OtherFocusReason);
            // The letter's page drawn: its dark block is on screen.
            QImage before;
            ASSERT_TRUE(spinUntil([&] {
                const QImage page = html->grab().toImage();
                for (int y = 0; y < page.height(); y += 4)
                    if (page.pixelColor(page.width() / 2, y).lightness() < 60)
                        return true;
                return false;
            }, 20000));
            // A busy machine may still be laying out or drawing: take the window once it holds still.
            const auto settledGrab = [&] {
                QImage last = window->grab().toImage();
                for (int tries = 0; tries < 25; ++tries) {
                    spinUntil([] { return false; }, 200);
                    QImage next = window->grab().toImage();
                    if (next == last)
                        break;
                    last = std::move(next);
                }
                return last;
            };
            before = settledGrab();

            view().openSettings();
            ASSERT_TRUE(spinUntil([&] { return view().settingsSheet() && view().settingsSheet()->isVisible(); }));
            EXPECT_FALSE(screen->isEnabled());
            const QImage during = settledGrab();
            before.save(folder + "/sheet-behind-" + layoutName + "-" + name + "-before.png");
            during.save(folder + "/sheet-behind-" + layoutName + "-" + name + "-during.png");
            view().settingsSheet()->reject();
            ASSERT_TRUE(spinUntil([&] { return !view().settingsSheet(); }));

            const qreal ratio = before.devicePixelRatio();
            const auto inImage = [&](QWidget* part) {
                const QRect r(part->mapTo(window.get(), QPoint(0, 0)), part->size());
                return QRect((r.topLeft() * ratio), (r.size() * ratio)).intersected(before.rect());
            };
            struct Part {
                std::string name;
                QWidget* widget;
            };
            std::vector<Part> parts = {{"search field", screen->searchField()},
                                       {"account", screen->accountButton()},
                                       {"title", reading->subjectLabel()},
                                       {"HTML letter", html},
                                       {"plain letter", reading->letterBlocks().last()->body()}};
            for (const MailboxDestination destination : {MailboxDestination::inbox, MailboxDestination::sent})
                parts.push_back({"sidebar row", screen->sidebar()->row(destination)});
            for (const Part& part : parts) {
                if (!part.widget)
                    continue;
                const QRect area = inImage(part.widget);
                ASSERT_FALSE(area.isEmpty()) << part.name;
                EXPECT_LT(changed(before, during, area), 0.002) << part.name << ": " << changed(before, during, area);
            }
        }
    }
    applyAppearance(VeltronaAppearance::light);
}
