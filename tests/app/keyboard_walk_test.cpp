// The window without a mouse: the conversation list's focus row and its keys, where Tab and
// Shift+Tab go on each screen, and one walk through the whole program by the keyboard alone,
// against the loopback Gmail stand-in.
#include "app/KeyboardFixture.h"

#include "app/MailboxScreen.h"
#include "app/PrivateDisplay.h"
#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "compose/ReplyRecipients.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/RowActionButton.h"
#include "look/SidebarRow.h"
#include "look/VeltronaAppearance.h"
#include "reading/ReadingPage.h"
#include "settings/AccountSettingsSheet.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"
#include "welcome/GmailWelcomeView.h"

#include <QAccessibleInterface>
#include <QFileDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>

#include <X11/keysym.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// A row as assistive technology names it: t2's latest letter is Bruno's answer.
QString rowName(int n, bool unread, int day)
{
    const QString who = n == 2 ? QStringLiteral("Bruno Petit, Re: Sujet 2") : QStringLiteral("Alice Martin, Sujet %1").arg(n);
    return QStringLiteral("%1, %2, %3 janvier").arg(who, unread ? "Non lu" : "Lu").arg(day);
}

}  // namespace

// Up, Down, Home, End and the page keys move the focus row; Return and Space open the row under
// it, as a click does, with no motion. The row under the focus row is the focused and selected
// item for assistive technology, and its name says who, what, when and whether it was read.
TEST(ConversationListKeys, MoveTheFocusRowAndOpenItsConversation)
{
    struct Case {
        const char* label;
        QList<Qt::Key> keys;
        int row;           // the focus row afterwards
        QStringList path;  // the open conversation afterwards
    } cases[] = {
        {"Down moves one row", {Qt::Key_Down}, 1, {}},
        {"Down twice", {Qt::Key_Down, Qt::Key_Down}, 2, {}},
        {"Up on the first row stays", {Qt::Key_Up}, 0, {}},
        {"End goes to the last row", {Qt::Key_End}, 5, {}},
        {"Down on the last row stays", {Qt::Key_End, Qt::Key_Down}, 5, {}},
        {"Home goes back to the first", {Qt::Key_End, Qt::Key_Home}, 0, {}},
        {"Page Down goes a page down, to the last row at most", {Qt::Key_PageDown}, 5, {}},
        {"Page Up goes a page up, to the first row at most", {Qt::Key_End, Qt::Key_PageUp}, 0, {}},
        {"Return opens the row", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 2, {"t2"}},
        {"Enter opens the row", {Qt::Key_Down, Qt::Key_Enter}, 1, {"t1"}},
        {"Space opens the row", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}, 3, {"t3"}},
    };
    for (MailDisplay mode : {MailDisplay::compact, MailDisplay::sidePeak}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        KeyboardWindow w;
        w.start(mode);
        // At start the list has the focus, named, with its focus row on the first row.
        EXPECT_EQ(w.focus(), w.list());
        EXPECT_EQ(KeyboardWindow::focusName(), "Conversations");
        EXPECT_TRUE(w.list()->showsFocusRow());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            w.view().closeConversation();
            KeyboardWindow::settle();
            w.list()->setCurrentRow(0);
            w.list()->setFocus(Qt::TabFocusReason);
            for (Qt::Key key : c.keys)
                w.key(key);
            EXPECT_EQ(w.list()->currentRow(), c.row);
            ASSERT_TRUE(spinUntil([&] { return w.view().path() == c.path; })) << w.view().path().join(",").toStdString();
            // Opened by a key: the side-peak panel is simply there.
            EXPECT_FALSE(w.view().pathMotion().has_value());
            if (!c.path.isEmpty())
                continue;
            EXPECT_TRUE(w.list()->showsFocusRow());
            for (int row = 0; row < 6; ++row) {
                QAccessibleInterface* item = w.list()->accessibleRow(row);
                ASSERT_NE(item, nullptr);
                EXPECT_EQ(item->text(QAccessible::Name).toStdString(),
                          rowName(row, row == 1 || row == 3, 20 - row).toStdString());
                EXPECT_EQ(item->state().focused, row == c.row) << row;
                EXPECT_EQ(item->state().selected, row == c.row) << row;
                EXPECT_TRUE(item->state().focusable);
            }
            QAccessibleInterface* listItem = QAccessible::queryAccessibleInterface(w.list());
            ASSERT_NE(listItem, nullptr);
            EXPECT_EQ(listItem->focusChild(), w.list()->accessibleRow(c.row));
        }
    }
}

// Rows that arrive around the focus row (a refresh, the next page asked for by End) leave the
// node a screen reader was told about in place: it still names the row, focused, wherever it went.
TEST(ConversationListKeys, TheFocusRowsNodeOutlivesRowsArrivingAroundIt)
{
    KeyboardWindow w;
    w.start(MailDisplay::compact);
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Down);
    ASSERT_EQ(w.list()->currentRow(), 2);
    const QString name = w.list()->accessibleRow(2)->text(QAccessible::Name);
    const QAccessible::Id announced = QAccessible::uniqueId(w.list()->accessibleRow(2));
    const QAccessible::Id other = QAccessible::uniqueId(w.list()->accessibleRow(4));
    w.gmail.add(Mail("mn").thread("tn").labels({"INBOX"}).from("Chloé Roux <chloe@exemple.fr>").to("moi@exemple.fr")
                    .subject("Nouveau").text("Arrivé après.").date(QDateTime(QDate(2026, 1, 21), QTime(12, 0), QTimeZone::utc())));
    w.key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return w.list()->model()->rowCount() == 7; }));
    ASSERT_EQ(w.list()->currentRow(), 3);
    QAccessibleInterface* node = QAccessible::accessibleInterface(announced);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, w.list()->accessibleRow(3));
    EXPECT_EQ(node->text(QAccessible::Name), name);
    EXPECT_TRUE(node->state().focused);
    // The other rows' nodes are made again for their new places.
    EXPECT_EQ(QAccessible::accessibleInterface(other), nullptr);
}

// Once a conversation is open the arrow keys go on opening the previous and next ones, and the
// list's focus row follows, so that it stands on the last one read when the list is back.
TEST(ConversationListKeys, TheArrowKeysOfAnOpenConversationMoveTheFocusRowAlong)
{
    KeyboardWindow w;
    w.start(MailDisplay::compact);
    w.key(Qt::Key_Down);
    EXPECT_EQ(w.list()->currentRow(), 1);
    EXPECT_EQ(KeyboardWindow::focusName().toStdString(), "Conversations");
    w.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return w.view().path() == QStringList{"t1"}; })) << w.view().path().join(",").toStdString()
                                                                                 << " focus " << KeyboardWindow::focusName().toStdString();
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return w.view().path() == QStringList{"t3"}; }));
    w.key(Qt::Key_Up);
    ASSERT_TRUE(spinUntil([&] { return w.view().path() == QStringList{"t2"}; }));
    // Ctrl+[ closes the page: the list is back with the focus, on t2's row.
    w.key(Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return w.view().path().isEmpty(); }));
    KeyboardWindow::settle(100);
    EXPECT_EQ(w.focus(), w.list());
    EXPECT_EQ(w.list()->currentRow(), 2);
    EXPECT_TRUE(w.list()->showsFocusRow());
}

// The Menu key and Shift+F10 open the context menu of the focus row, placed under it, whatever
// row stands under the pointer or in the middle of the list; its entries act on that row.
TEST(ConversationListKeys, TheMenuKeysOpenTheFocusRowsContextMenu)
{
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
        QString firstEntry;
    } cases[] = {
        {"Menu on a read row", Qt::Key_Menu, Qt::NoModifier, 0, "Marquer comme non lu"},
        {"Menu on an unread row", Qt::Key_Menu, Qt::NoModifier, 3, "Marquer comme lu"},
        {"Shift+F10 on an unread row", Qt::Key_F10, Qt::ShiftModifier, 1, "Marquer comme lu"},
        {"Shift+F10 on the last row", Qt::Key_F10, Qt::ShiftModifier, 5, "Marquer comme non lu"},
    };
    KeyboardWindow w;
    w.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        w.list()->setFocus(Qt::TabFocusReason);
        w.key(Qt::Key_Home);
        for (int i = 0; i < c.row; ++i)
            w.key(Qt::Key_Down);
        QStringList entries;
        QRect menuPlace;
        QString highlighted;
        int menus = 0;
        whenMenuOpens(w.list(), [&](QMenu* menu) {
            ++menus;
            for (QAction* action : menu->actions())
                entries << action->text();
            menuPlace = menu->geometry();
            // Opened from the keyboard, it starts on its first entry (which a screen reader says).
            spinUntil([&] { return menu->activeAction() != nullptr; }, 5000);
            highlighted = menu->activeAction() ? menu->activeAction()->text() : QString();
        });
        QTest::keyClick(w.keyWindow(), c.key, c.modifiers);
        ASSERT_TRUE(spinUntil([&] { return menus == 1 && !QApplication::activePopupWidget(); }));
        KeyboardWindow::settle(50);
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(entries.value(0), c.firstEntry);
        EXPECT_EQ(entries.value(1), "Archiver");
        EXPECT_EQ(highlighted, c.firstEntry);
        // Just below the row.
        const QRect row = w.list()->rowRect(c.row);
        const QPoint rowBottom = w.list()->viewport()->mapToGlobal(row.bottomLeft());
        EXPECT_NEAR(menuPlace.top(), rowBottom.y(), 4);
        // The menu gives the focus back to the list, its ring still on.
        EXPECT_EQ(w.focus(), w.list());
        EXPECT_TRUE(w.list()->showsFocusRow());
    }
    // An entry chosen by the keyboard acts on that row: Down, Down, Return picks "Archiver".
    w.key(Qt::Key_Home);
    w.key(Qt::Key_Down);
    whenMenuOpens(w.list(), [](QMenu* menu) {
        for (QAction* action : menu->actions())
            if (action->text() == "Archiver")
                action->trigger();
    });
    QTest::keyClick(w.keyWindow(), Qt::Key_Menu);
    ASSERT_TRUE(spinUntil([&] { return !w.gmail.served("threads/t1/modify").isEmpty() && !w.store().modifying(); }));
    ASSERT_TRUE(spinUntil([&] { return w.store().conversations().size() == 5; }));
    // The focus row stays in its place, now on the conversation that followed.
    EXPECT_EQ(w.list()->currentRow(), 1);
    EXPECT_EQ(w.list()->model()->rowData(1).id, "t2");
}

// Tab and Shift+Tab go round every control of a screen in reading order, each once, each named,
// and never stay inside one part of it.
TEST(FocusOrder, TabAndShiftTabGoRoundEachScreenInReadingOrder)
{
    const QStringList sidebar = {"Masquer la barre latérale", "Nouvel email", "Rechercher dans les e-mails",
                                 "Boîte de réception", "Non lus", "Envoyés", "Archivés", "Ouvrir le menu du compte"};
    const QStringList list = {"Actualiser la boîte", "Conversations"};
    const QStringList toolbar = {"Précédent", "Conversation précédente", "Conversation suivante", "Marquer comme non lu",
                                 "Archiver", "Transférer"};
    const QStringList letters = {"Contenu du message", "Contenu du message"};
    // "Envoyer" is disabled while there is nothing to send: no stop.
    const QStringList reply = {"Options de réponse", "Texte de la réponse", "Joindre des fichiers"};
    struct Case {
        const char* label;
        MailDisplay mode;
        std::function<void(KeyboardWindow&)> prepare;  // leaves the focus on the cycle's first stop
        QStringList cycle;
    } cases[] = {
        {"the mailbox", MailDisplay::compact, [](KeyboardWindow&) {}, list.mid(1) + sidebar + list.mid(0, 1)},
        {"the mailbox with the sidebar hidden", MailDisplay::compact,
         [](KeyboardWindow& w) { w.key(Qt::Key_B, Qt::ControlModifier); },
         QStringList{"Conversations", "Afficher la barre latérale", "Actualiser la boîte"}},
        {"a conversation in compact", MailDisplay::compact,
         [](KeyboardWindow& w) {
             w.key(Qt::Key_Down);
             w.key(Qt::Key_Down);
             w.key(Qt::Key_Return);
             EXPECT_TRUE(spinUntil([&] { return w.view().path() == QStringList{"t2"}; }));
             // The letters come in after the page: the focus has the page's first control.
             EXPECT_TRUE(spinUntil([&] {
                 auto* page = qobject_cast<ReadingPage*>(w.screen()->compactPage());
                 return page && page->readingView()->inlineReply();
             }));
             KeyboardWindow::settle(100);
         },
         toolbar + letters + reply + sidebar},
        {"a conversation in side peak", MailDisplay::sidePeak,
         [](KeyboardWindow& w) {
             w.key(Qt::Key_Down);
             w.key(Qt::Key_Down);
             w.key(Qt::Key_Return);
             EXPECT_TRUE(spinUntil([&] {
                 auto* page = qobject_cast<ReadingPage*>(w.screen()->sidePeakPage());
                 return page && page->readingView()->inlineReply();
             }));
             KeyboardWindow::settle(100);
         },
         QStringList{"Conversations", "Fermer le volet"} + toolbar.mid(1) + letters + reply + sidebar + list.mid(0, 1)},
        {"the account menu", MailDisplay::compact,
         [](KeyboardWindow& w) {
             w.screen()->accountButton()->setFocus(Qt::TabFocusReason);
             w.key(Qt::Key_Space);
         },
         // Open, the menu keeps the focus, as any popover does.
         QStringList{"Réglages", "Déconnexion"}},
        {"a new message", MailDisplay::compact,
         [](KeyboardWindow& w) { w.key(Qt::Key_N, Qt::ControlModifier); },
         QStringList{"Destinataires", "Objet", "Texte du message", "Joindre des fichiers", "Fermer la rédaction"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KeyboardWindow w;
        w.start(c.mode);
        c.prepare(w);
        ASSERT_EQ(KeyboardWindow::focusName().toStdString(), c.cycle.first().toStdString());
        // Round once forwards, every stop shown, then back the same way.
        const QStringList forwards = w.walk(int(c.cycle.size()));
        EXPECT_EQ(forwards.join(" | ").toStdString(), (c.cycle.mid(1) + c.cycle.mid(0, 1)).join(" | ").toStdString());
        const QStringList backwards = w.walk(int(c.cycle.size()), false);
        QStringList expected = c.cycle;
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(backwards.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}

// Tab on a screen's only stop (the welcome screen's button), which took the focus with its window
// and shows no ring, gives it the focus from the keyboard: the ring shows.
TEST(FocusOrder, TabOnTheOnlyStopShowsItsRing)
{
    watchInputEvents();
    class Screen final : public QWidget {
    protected:
        bool focusNextPrevChild(bool next) override { return FocusOrder::step(this, next); }
    } screen;
    auto* button = new QPushButton(QStringLiteral("Connecter"), &screen);
    button->setFocusPolicy(Qt::TabFocus);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    button->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_FALSE(showsFocusRing(button));
    QTest::keyClick(screen.windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_TRUE(showsFocusRing(button));
}

// The settings sheet: it opens on its chosen section's row, Tab goes from the sections to the
// section's controls and round by the close button; Escape closes it and the focus is back where
// it was.
TEST(FocusOrder, TheSettingsSheetFromTheKeyboard)
{
    KeyboardWindow w;
    w.start();
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return w.view().settingsSheet() && w.view().settingsSheet()->isVisible(); }));
    AccountSettingsSheet* sheet = w.view().settingsSheet();
    KeyboardWindow::settle(100);
    EXPECT_EQ(w.focus(), sheet->row(sheet->state().preference()));
    EXPECT_TRUE(w.focusVisible());
    // No scroll view among the stops: each is named.
    QStringList seen;
    for (int i = 0; i < 12; ++i) {
        w.key(Qt::Key_Tab);
        seen << KeyboardWindow::focusName();
        EXPECT_FALSE(KeyboardWindow::focusName().startsWith('[')) << KeyboardWindow::focusName().toStdString();
        EXPECT_EQ(qobject_cast<QScrollArea*>(w.focus()), nullptr);
    }
    EXPECT_TRUE(seen.contains("Fermer les réglages")) << seen.join(" | ").toStdString();
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !w.view().settingsSheet(); }));
    // The window is active again (the desktop's part; here, this process's).
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(spinUntil([&] { return w.focus() == w.list(); })) << KeyboardWindow::focusName().toStdString();
    EXPECT_EQ(w.list()->currentRow(), 1);
    EXPECT_TRUE(w.focusVisible());
}

// One walk through the program by the keyboard alone: open, read, reply to, forward, mark unread
// and archive a conversation, change folder, search, open and close the settings and the account
// menu, write and send a new message. The focus shows at every step.
TEST(KeyboardWalk, TheWholeProgramWithoutAMouse)
{
    KeyboardWindow w;
    w.start(MailDisplay::compact);
    const auto shown = [&](const char* step) {
        EXPECT_TRUE(w.focusVisible()) << step << ": " << KeyboardWindow::focusName().toStdString();
    };
    // Tab (or Shift+Tab) until a control of that name has the focus.
    const auto tabTo = [&](const QString& name, bool forward = true) {
        for (int i = 0; i < 40 && KeyboardWindow::focusName() != name; ++i) {
            // A message editor takes Tab as text: Ctrl+Tab leaves it.
            const Qt::KeyboardModifiers control =
                w.focus() && w.focus()->inherits("QPlainTextEdit") ? Qt::ControlModifier : Qt::NoModifier;
            w.key(forward ? Qt::Key_Tab : Qt::Key_Backtab, control | (forward ? Qt::NoModifier : Qt::ShiftModifier));
        }
        EXPECT_EQ(KeyboardWindow::focusName(), name);
        shown(qPrintable(name));
    };
    const auto sends = [&] { return w.gmail.served("messages/send").size(); };
    shown("start");

    // Open the second conversation and read it.
    w.key(Qt::Key_Down);
    shown("focus row moved");
    w.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return w.view().path() == QStringList{"t1"}; }));
    auto* page = qobject_cast<ReadingPage*>(w.screen()->compactPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->readingView()->inlineReply() != nullptr; }));
    shown("opened");
    tabTo("Contenu du message");

    // Reply under the letter.
    tabTo("Texte de la réponse");
    w.type("Merci beaucoup");
    w.key(Qt::Key_Tab, Qt::ControlModifier);
    tabTo("Envoyer");
    w.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return sends() == 1 && !page->readingView()->inlineReply()->sending(); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return w.focus() == page->readingView()->inlineReply()->editor(); }));
    shown("replied");

    // Forward it.
    tabTo("Transférer", false);
    w.key(Qt::Key_Space);
    ASSERT_TRUE(w.view().composerDraft().has_value());
    EXPECT_EQ(KeyboardWindow::focusName(), "Destinataires");
    shown("forward composer");
    w.type("carol@exemple.fr");
    tabTo("Envoyer");
    w.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return sends() == 2 && !w.view().composerDraft(); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return KeyboardWindow::focusName() == "Transférer"; }));
    shown("forwarded");

    // Mark it unread, then archive it.
    tabTo("Marquer comme non lu", false);
    QWidget* readState = w.focus();
    w.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !w.store().modifying() && w.store().conversations().at(1).unread; }));
    ASSERT_TRUE(spinUntil([&] { return w.focus() == readState; }));
    shown("marked unread");
    tabTo("Archiver");
    w.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return w.view().path().isEmpty() && !w.store().modifying(); }));
    ASSERT_TRUE(spinUntil([&] { return w.focus() == w.list(); }));
    EXPECT_EQ(w.list()->model()->rowData(w.list()->currentRow()).id, "t2");
    shown("archived");

    // The sent folder.
    tabTo("Envoyés", false);
    w.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return w.view().destination() == MailboxDestination::sent && !w.store().isLoading(); }));
    shown("sent folder");

    // Search, then the results from the keyboard.
    w.key(Qt::Key_Slash);
    EXPECT_EQ(KeyboardWindow::focusName(), "Rechercher dans les e-mails");
    w.type("Sujet");
    ASSERT_TRUE(spinUntil([&] { return w.store().showsSearchResults() && !w.store().searching(); }, 10000));
    w.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return w.focus() == w.list(); }));
    shown("search results");
    w.key(Qt::Key_Down);
    shown("a result");

    // The settings, and back.
    w.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return w.view().settingsSheet() && w.view().settingsSheet()->isVisible(); }));
    KeyboardWindow::settle(100);
    shown("settings");
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !w.view().accountSettingsPresented(); }));
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(spinUntil([&] { return w.focus() == w.list(); }));
    shown("settings closed");

    // The account menu, and back.
    tabTo("Ouvrir le menu du compte", false);
    w.key(Qt::Key_Space);
    ASSERT_TRUE(w.view().accountMenuOpen());
    EXPECT_EQ(KeyboardWindow::focusName(), "Réglages");
    shown("account menu");
    w.key(Qt::Key_Escape);
    EXPECT_FALSE(w.view().accountMenuOpen());
    EXPECT_EQ(w.focus(), w.screen()->accountButton());
    shown("account menu closed");

    // A new message.
    w.key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(w.view().composerDraft().has_value());
    EXPECT_EQ(KeyboardWindow::focusName(), "Destinataires");
    w.type("dan@exemple.fr");
    w.key(Qt::Key_Tab);
    EXPECT_EQ(KeyboardWindow::focusName(), "Objet");
    w.type("Nouvelles");
    w.key(Qt::Key_Tab);
    w.type("Bonjour Dan.");
    w.key(Qt::Key_Tab, Qt::ControlModifier);
    tabTo("Envoyer");
    w.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return sends() == 3 && !w.view().composerDraft(); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return w.focus() == w.screen()->accountButton(); }));
    shown("sent");
}

// The focus row and the letter text's ring show in both appearances and both layouts: the row's
// pixels change when the list gets the focus from the keyboard. Grabs are kept for a look.
TEST(KeyboardLook, TheFocusShowsInBothAppearancesAndLayouts)
{
    for (MailDisplay mode : {MailDisplay::compact, MailDisplay::sidePeak}) {
        for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                               std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
            const QString tag = rawValue(mode) + "-" + name;
            SCOPED_TRACE(tag.toStdString());
            KeyboardWindow w;
            applyAppearance(appearance);
            w.start(mode);
            w.key(Qt::Key_Down);
            const QRect row = w.list()->rowRect(1);
            ASSERT_TRUE(w.list()->showsFocusRow());
            const QImage focused = w.list()->viewport()->grab(row).toImage();
            // Away to the sidebar: the same row without its ring.
            w.key(Qt::Key_Backtab, Qt::ShiftModifier);
            const QImage unfocused = w.list()->viewport()->grab(row).toImage();
            EXPECT_GT(differingShare(focused, unfocused), 0.2) << tag.toStdString();
            w.key(Qt::Key_Tab);
            w.saveScreenshot("keyboard-focus-row-" + tag);
            // Opened: in compact the page has the focus on its first control; in side peak the list
            // keeps it beside the panel.
            w.key(Qt::Key_Return);
            ASSERT_TRUE(spinUntil([&] { return w.view().path() == QStringList{"t1"}; }));
            ASSERT_TRUE(spinUntil([&] {
                auto* page = qobject_cast<ReadingPage*>(mode == MailDisplay::compact ? w.screen()->compactPage()
                                                                                      : w.screen()->sidePeakPage());
                return page && page->readingView()->inlineReply();
            }));
            EXPECT_TRUE(w.focusVisible());
            if (mode == MailDisplay::sidePeak)
                w.key(Qt::Key_Tab);
            for (int i = 0; i < 12 && KeyboardWindow::focusName() != "Contenu du message"; ++i)
                w.key(Qt::Key_Tab);
            ASSERT_EQ(KeyboardWindow::focusName(), "Contenu du message");
            EXPECT_TRUE(showsFocusRing(w.focus()));
            KeyboardWindow::settle(100);
            w.saveScreenshot("keyboard-letter-text-" + tag);
            w.screen()->accountButton()->setFocus(Qt::TabFocusReason);
            w.key(Qt::Key_Space);
            EXPECT_EQ(KeyboardWindow::focusName(), "Réglages");
            EXPECT_TRUE(w.focusVisible());
            KeyboardWindow::settle(100);
            w.saveScreenshot("keyboard-account-menu-" + tag);
        }
    }
    applyAppearance(VeltronaAppearance::light);
}

// The reply box's copy rows stay on the way of Tab and Shift+Tab once the caret has left them,
// between the reply's options and its text, Cc above Bcc.
TEST(FocusOrder, TheReplyBoxsCopyRowsStayReachable)
{
    KeyboardWindow w;
    w.start();
    w.key(Qt::Key_Return);
    auto* page = qobject_cast<ReadingPage*>(w.screen()->compactPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->readingView()->inlineReply() != nullptr; }));
    InlineReply* reply = page->readingView()->inlineReply();
    // Bcc first: the rows keep their order whatever order they came in.
    reply->header()->revealCopyField(ReplyRecipients::Field::bcc);
    reply->header()->revealCopyField(ReplyRecipients::Field::cc);
    KeyboardWindow::settle(100);
    EXPECT_EQ(KeyboardWindow::focusName(), "Copie");
    w.type("carol@exemple.fr");
    // The caret leaves for the reply text, then comes back both ways.
    reply->editor()->setFocus(Qt::TabFocusReason);
    const QStringList back = w.walk(5, false);
    EXPECT_EQ(back.join(" | ").toStdString(),
              "Masquer le champ Cci | Copie cachée | Copie | Options de réponse | Contenu du message");
    // Forwards, Tab in a copy row is the row's own: on to the next row, then the reply text.
    const QStringList forth = w.walk(4);
    EXPECT_EQ(forth.join(" | ").toStdString(), "Options de réponse | Copie | Copie cachée | Texte de la réponse");
}

// The Menu key as the X server delivers it: the server's key comes with a context-menu request of
// its own, and the two together open one menu, the focus row's.
TEST(ConversationListKeys, TheXServersMenuKeyOpensOneMenu)
{
    KeyboardWindow w;
    w.start();
    // This test program has its display to itself: the window may take the server's keyboard.
    w.window->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return w.window->isActiveWindow(); }));
    for (int i = 0; i < 3; ++i)
        w.key(Qt::Key_Down);
    // Every menu that opens is counted and closed.
    QStringList firstEntries;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && menu->isVisible()) {
            firstEntries << (menu->actions().isEmpty() ? QString() : menu->actions().first()->text());
            menu->close();
        }
    });
    watch.start(5);
    ASSERT_TRUE(pressServerKey(XK_Menu));
    ASSERT_TRUE(spinUntil([&] { return !firstEntries.isEmpty(); }));
    KeyboardWindow::settle(800);
    EXPECT_EQ(firstEntries, QStringList{"Marquer comme lu"});
    EXPECT_EQ(w.list()->currentRow(), 3);
}
