// Where the focus lands after an action, and the way it takes there: each control on it is
// announced by a screen reader, so the focus goes straight to where the user is.
#include "app/KeyboardFixture.h"

#include "app/MailboxScreen.h"
#include "app/PrivateDisplay.h"
#include "compose/InlineReply.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/RowActionButton.h"
#include "look/VeltronaAppearance.h"
#include "reading/ReadingPage.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"
#include "welcome/GmailWelcomeView.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Every control the focus passes through until stop() (a screen reader announces each).
struct FocusPath {
    QStringList names;
    QMetaObject::Connection watch = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
        if (now)
            names << now->accessibleName();
    });

    FocusPath() = default;
    FocusPath(const FocusPath&) = delete;
    FocusPath& operator=(const FocusPath&) = delete;
    ~FocusPath() { stop(); }
    void stop() { QObject::disconnect(watch); }
    bool passedThrough(const QWidget* control) const { return names.contains(control->accessibleName()); }
    std::string text() const { return names.join(" > ").toStdString(); }
};

}  // namespace

// After an action the focus is where the user is.
TEST(FocusAfterActions, LandsWhereTheUserIs)
{
    struct Case {
        const char* label;
        MailDisplay mode;
        // Does the action with the keyboard; answers the widget that must have the focus then.
        std::function<QWidget*(KeyboardWindow&)> act;
    } cases[] = {
        {"Escape in a new message: back on the new-message button", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             QWidget* button = w.screen()->sidebar()->newMessageButton();
             button->setFocus(Qt::TabFocusReason);
             w.key(Qt::Key_Space);
             EXPECT_TRUE(w.view().composerDraft().has_value());
             KeyboardWindow::settle(100);
             EXPECT_EQ(KeyboardWindow::focusName().toStdString(), "Destinataires");
             // The close button's key clicks it as a short press does.
             w.key(Qt::Key_Escape);
             EXPECT_TRUE(spinUntil([&] { return !w.view().composerDraft().has_value(); }));
             return button;
         }},
        {"Escape in a side-peak composer opened from the list: back on the list", MailDisplay::sidePeak,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_N, Qt::ControlModifier);
             EXPECT_TRUE(w.view().composerDraft().has_value());
             // The close button's key clicks it as a short press does.
             w.key(Qt::Key_Escape);
             EXPECT_TRUE(spinUntil([&] { return !w.view().composerDraft().has_value(); }));
             return w.list();
         }},
        {"a new message sent: back on the new-message button", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             QWidget* button = w.screen()->sidebar()->newMessageButton();
             button->setFocus(Qt::TabFocusReason);
             w.key(Qt::Key_Space);
             w.type("bob@exemple.fr");
             w.key(Qt::Key_Tab);
             w.type("Bonjour");
             w.key(Qt::Key_Tab);
             w.type("Un mot.");
             w.key(Qt::Key_Tab, Qt::ControlModifier);
             w.key(Qt::Key_Tab);
             EXPECT_EQ(KeyboardWindow::focusName(), "Envoyer");
             w.key(Qt::Key_Space);
             EXPECT_TRUE(spinUntil([&] { return !w.view().composerDraft().has_value(); }, 10000));
             return button;
         }},
        {"Marquer comme non lu: the button keeps the focus", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             auto* page = qobject_cast<ReadingPage*>(w.screen()->compactPage());
             EXPECT_NE(page, nullptr);
             if (!page)
                 return nullptr;
             RowActionButton* button = page->readingView()->readStateButton();
             EXPECT_TRUE(spinUntil([&] { return page->readingView()->letters().has_value(); }));
             button->setFocus(Qt::TabFocusReason);
             EXPECT_EQ(button->accessibleName(), "Marquer comme non lu");
             w.key(Qt::Key_Space);
             EXPECT_TRUE(spinUntil([&] { return !w.store().modifying() && w.store().conversations().first().unread; }));
             KeyboardWindow::settle(100);
             EXPECT_EQ(button->accessibleName(), "Marquer comme lu");
             return button;
         }},
        {"the inline reply sent: on the reply text", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             auto* page = qobject_cast<ReadingPage*>(w.screen()->compactPage());
             EXPECT_TRUE(page && spinUntil([&] { return page->readingView()->inlineReply() != nullptr; }));
             if (!page || !page->readingView()->inlineReply())
                 return nullptr;
             InlineReply* reply = page->readingView()->inlineReply();
             reply->editor()->setFocus(Qt::TabFocusReason);
             w.type("Merci");
             w.key(Qt::Key_Tab, Qt::ControlModifier);
             w.key(Qt::Key_Tab);
             EXPECT_EQ(KeyboardWindow::focusName(), "Envoyer");
             w.key(Qt::Key_Space);
             EXPECT_TRUE(spinUntil([&] { return !w.gmail.served("messages/send").isEmpty() && !reply->sending(); }, 10000));
             // The letters load again with the one sent.
             EXPECT_TRUE(spinUntil([&] { return page->readingView()->letterBlocks().size() == 2; }, 10000));
             return reply->editor();
         }},
        {"Escape in the account menu: back on the account button", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             AccountButton* button = w.screen()->accountButton();
             button->setFocus(Qt::TabFocusReason);
             w.key(Qt::Key_Space);
             EXPECT_TRUE(w.view().accountMenuOpen());
             EXPECT_EQ(KeyboardWindow::focusName(), "Réglages");
             w.key(Qt::Key_Escape);
             EXPECT_FALSE(w.view().accountMenuOpen());
             return button;
         }},
        {"Escape in the account menu with a conversation open in side peak: the menu only",
         MailDisplay::sidePeak,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             AccountButton* button = w.screen()->accountButton();
             button->setFocus(Qt::TabFocusReason);
             w.key(Qt::Key_Space);
             w.key(Qt::Key_Escape);
             EXPECT_FALSE(w.view().accountMenuOpen());
             EXPECT_EQ(w.view().path(), QStringList{"t0"});
             return button;
         }},
        {"a conversation opened from the list: on its first control", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             auto* page = qobject_cast<ReadingPage*>(w.screen()->compactPage());
             EXPECT_NE(page, nullptr);
             return page ? FocusOrder::stops(page->readingView()).value(0) : nullptr;
         }},
        {"archived from its page: back on the list", MailDisplay::compact,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             EXPECT_NE(w.screen()->compactPage(), nullptr);
             w.key(Qt::Key_Backspace);
             EXPECT_TRUE(spinUntil([&] { return w.view().path().isEmpty(); }));
             return w.list();
         }},
        {"archived from the side-peak panel with the focus in it: back on the list", MailDisplay::sidePeak,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             w.key(Qt::Key_Tab);
             EXPECT_EQ(KeyboardWindow::focusName(), "Fermer le volet");
             w.key(Qt::Key_Backspace);
             EXPECT_TRUE(spinUntil([&] { return w.view().path().isEmpty(); }));
             return w.list();
         }},
        {"closing the side-peak panel with the focus in it: back on the list", MailDisplay::sidePeak,
         [](KeyboardWindow& w) -> QWidget* {
             w.key(Qt::Key_Return);
             w.key(Qt::Key_Tab);
             EXPECT_EQ(KeyboardWindow::focusName(), "Fermer le volet");
             w.key(Qt::Key_Space);
             EXPECT_TRUE(w.view().path().isEmpty());
             return w.list();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KeyboardWindow w;
        w.start(c.mode);
        // Every control the focus passes through on the way (a screen reader announces each).
        FocusPath path;
        QWidget* expected = c.act(w);
        ASSERT_NE(expected, nullptr);
        ASSERT_TRUE(spinUntil([&] { return w.focus() == expected; })) << KeyboardWindow::focusName().toStdString();
        KeyboardWindow::settle(100);
        path.stop();
        EXPECT_EQ(w.focus(), expected) << KeyboardWindow::focusName().toStdString();
        EXPECT_TRUE(w.focusVisible());
        EXPECT_FALSE(path.passedThrough(w.screen()->sidebar()->toggleButton())) << path.text();
        // Handed over once: not taken away and given again.
        for (qsizetype i = 1; i < path.names.size(); ++i)
            EXPECT_NE(path.names[i], path.names[i - 1]) << path.text();
    }
}

// A click on "Réessayer" puts the focus on no ring: the failed part goes, the focus stays in the
// page without one, wherever the failure stood.
TEST(FocusAfterActions, AClickOnRetryDrawsNoRing)
{
    for (const MailDisplay mode : {MailDisplay::compact, MailDisplay::sidePeak}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        KeyboardWindow w;
        w.start(mode);
        ReadingView* reading = w.openOnAFailedReading();
        ASSERT_NE(reading, nullptr);
        FocusPath path;
        QTest::mouseClick(reading->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return reading->letters().has_value(); }, 10000));
        KeyboardWindow::settle(100);
        path.stop();
        QWidget* focus = w.focus();
        ASSERT_NE(focus, nullptr);
        EXPECT_FALSE(showsFocusRing(focus)) << KeyboardWindow::focusName().toStdString();
        EXPECT_TRUE(reading->isAncestorOf(focus) || focus == w.list()) << KeyboardWindow::focusName().toStdString();
        EXPECT_FALSE(path.passedThrough(w.screen()->sidebar()->toggleButton())) << path.text();
    }
    // A failed search's "Réessayer", reached by Tab and clicked: the list has the focus after,
    // without a ring.
    KeyboardWindow w;
    w.start(MailDisplay::compact);
    w.gmail.fail("threads", Fault::serverError(503));
    w.store().search("Sujet");
    ASSERT_TRUE(spinUntil([&] { return w.store().searchError().has_value(); }, 10000));
    QPushButton* retry = w.screen()->listArea()->topState()->button();
    ASSERT_TRUE(spinUntil([&] { return retry->isVisible(); }));
    retry->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !w.store().searching() && !w.store().conversations().isEmpty(); }, 10000));
    KeyboardWindow::settle(100);
    EXPECT_EQ(w.focus(), w.list()) << KeyboardWindow::focusName().toStdString();
    EXPECT_FALSE(w.focusVisible());
}

// The credentials panel gone, the window asks to be the active one again, so keys reach it.
TEST(FocusAfterActions, TheWindowIsActiveAgainAfterTheCredentialsPanel)
{
    KeyboardWindow w;
    w.open();
    ASSERT_TRUE(w.waitForScreen(InboxView::RootScreen::welcome));
    w.view().selectCredentials();
    ASSERT_TRUE(spinUntil([&] { return w.view().credentialsPanel() && w.view().credentialsPanel()->isVisible(); }));
    QApplication::setActiveWindow(w.view().credentialsPanel());
    w.view().credentialsPanel()->reject();
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == w.window.get(); }, 5000));
    // The welcome screen's button has the focus (a named control, not the screen).
    EXPECT_NE(qobject_cast<GmailConnectButton*>(w.focus()), nullptr) << KeyboardWindow::focusName().toStdString();
}

// Alt takes the keyboard to the menu bar, which shows where it is.
TEST(FocusAfterActions, AltShowsTheMenuBarsHighlightedItem)
{
    KeyboardWindow w;
    w.start();
    QMenuBar* bar = w.window->menuBar();
    const QRect item = bar->actionGeometry(bar->actions().first());
    // In either appearance, the dark one reached by a switch while the window is up.
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, "light"}, std::pair{VeltronaAppearance::dark, "dark"}}) {
        SCOPED_TRACE(name);
        applyAppearance(appearance);
        KeyboardWindow::settle(100);
        const QImage before = bar->grab(item).toImage();
        QTest::keyClick(w.keyWindow(), Qt::Key_Alt);
        KeyboardWindow::settle(100);
        ASSERT_TRUE(bar->hasFocus());
        EXPECT_EQ(bar->activeAction(), bar->actions().first());
        const QImage after = bar->grab(item).toImage();
        EXPECT_GT(differingShare(before, after), 0.3);
        w.saveScreenshot(QStringLiteral("keyboard-menu-bar-after-alt-") + name);
        w.key(Qt::Key_Escape);
        EXPECT_EQ(w.focus(), w.list());
    }
    applyAppearance(VeltronaAppearance::light);
}

// Back from a menu, a text field has its text, caret and selection as they were: the word typed
// next replaces the selected word only.
TEST(FocusAfterActions, AMenuGivesATextFieldBackItsSelection)
{
    struct Case {
        const char* label;
        std::function<void(KeyboardWindow&, QMenuBar*)> openAndClose;
    } cases[] = {
        {"the menu bar from Alt", [](KeyboardWindow& w, QMenuBar* bar) {
             QTest::keyClick(w.keyWindow(), Qt::Key_Alt);
             KeyboardWindow::settle(100);
             EXPECT_TRUE(bar->hasFocus());
             w.key(Qt::Key_Escape);
         }},
        {"a menu of the bar opened by a click", [](KeyboardWindow& w, QMenuBar* bar) {
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
             EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
             QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Escape);
             KeyboardWindow::settle(100);
             // The bar may keep the keyboard once its menu has closed.
             if (bar->hasFocus())
                 w.key(Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KeyboardWindow w;
        w.start();
        w.key(Qt::Key_N, Qt::ControlModifier);
        w.key(Qt::Key_Tab);
        auto* subject = qobject_cast<QLineEdit*>(KeyboardWindow::focus());
        ASSERT_NE(subject, nullptr) << KeyboardWindow::focusName().toStdString();
        EXPECT_EQ(subject->accessibleName(), "Objet");
        w.type("Compte rendu annuel");
        for (int i = 0; i < 6; ++i)
            w.key(Qt::Key_Left, Qt::ShiftModifier);
        ASSERT_EQ(subject->selectedText(), "annuel");
        c.openAndClose(w, w.window->menuBar());
        ASSERT_TRUE(spinUntil([&] { return subject->hasFocus(); }));
        EXPECT_EQ(subject->selectedText(), "annuel");
        w.type("mensuel");
        EXPECT_EQ(subject->text().toStdString(), "Compte rendu mensuel");
    }
}

// Not a test: pictures of where the focus lands, to look at (--gtest_also_run_disabled_tests):
// a conversation opened by key, back to the list, a reply going out, and after a click on
// "Réessayer", in both layouts and both appearances, with a right-to-left name and emoji in the list.
TEST(FocusAfterActions, DISABLED_Pictures)
{
    for (const auto& [appearance, look] : {std::pair{VeltronaAppearance::light, "light"}, std::pair{VeltronaAppearance::dark, "dark"}}) {
        for (const MailDisplay mode : {MailDisplay::compact, MailDisplay::sidePeak}) {
            const std::string tag = std::string(look) + "-" + rawValue(mode).toStdString();
            KeyboardWindow w;
            w.gmail.add(Mail("mr").thread("tr").labels({"INBOX"}).from("דנה לוי <dana@exemple.fr>")
                            .subject("שלום 👋 rendez-vous à 10 h 🎉").text("Bonjour.")
                            .date(QDateTime(QDate(2026, 1, 21), QTime(9, 0), QTimeZone::utc())));
            applyAppearance(appearance);
            w.start(mode, 1);
            w.key(Qt::Key_Return);
            KeyboardWindow::settle(400);
            w.saveScreenshot(QString::fromStdString("focus-opened-" + tag));
            w.key(mode == MailDisplay::compact ? Qt::Key_Space : Qt::Key_Escape);
            KeyboardWindow::settle(400);
            w.saveScreenshot(QString::fromStdString("focus-back-" + tag));
            ReadingView* reading = w.openOnAFailedReading();
            ASSERT_NE(reading, nullptr);
            KeyboardWindow::settle(300);
            w.saveScreenshot(QString::fromStdString("focus-failed-" + tag));
            QTest::mouseClick(reading->retryButton(), Qt::LeftButton);
            spinUntil([&] { return reading->letters().has_value(); }, 10000);
            KeyboardWindow::settle(400);
            w.saveScreenshot(QString::fromStdString("focus-after-retry-" + tag));
        }
    }
    applyAppearance(VeltronaAppearance::light);
}
