// The mailbox's single-key shortcuts in the real window, with key presses as the user makes them.
#include "app/WindowFixture.h"
#include "look/MailboxShortcuts.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// A connected window over four inbox conversations t0 (newest) to t3 and one sent s0.
struct ShortcutWindow : WindowTest {
    using WindowTest::store;
    using WindowTest::view;
    using WindowTest::waitForScreen;
    using WindowTest::window;

    // gtest leaves this pure virtual. The empty body lets a plain TEST build the fixture as a
    // local object, so each row of the key table can have a window of its own.
    void TestBody() override {}
    // The condition never holds, so the wait runs to its limit of 50 and its result is dropped. It
    // serves checks that nothing more happens, where there is no event to wait for.
    static void settle() { spinUntil([] { return false; }, 50); }

    void start()
    {
        // Dates run backwards from 10 January, so t0 is the newest and t3, on the 7th, the oldest.
        // Down from t1 therefore means t2, and Up means t0.
        for (int i = 0; i < 4; ++i)
            gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).labels({"INBOX"})
                          .from("Alice <alice@atelier-durand.fr>").subject(QString("Sujet %1").arg(i))
                          .date(QDateTime(QDate(2026, 1, 10 - i), QTime(12, 0), QTimeZone::utc())));
        // Labelled SENT alone, s0 stays out of the four conversations that openMailbox(4) expects,
        // and is the single one the sent folder case waits for.
        gmail.add(Mail("s0").thread("s0").labels({"SENT"}).from("Moi <moi@exemple.fr>").to("bob@atelier-durand.fr")
                      .subject("Envoyé").date(QDateTime(QDate(2026, 1, 2), QTime(12, 0), QTimeZone::utc())));
        // The account must be stored before the mailbox opens, since the window is expected to
        // come up connected without a sign-in.
        auth->stored = FakeAuthorization::account(gmail.address());
        EXPECT_TRUE(openMailbox(4));
    }

    QWidget* keyTarget() const
    {
        // The widget whose window the key is typed into: a text field when one has the focus,
        // else the screen (any other focus may be inside the reading page, which a key replaces).
        QWidget* focus = window->focusWidget();
        // With no focus at all the pointer is null, each cast gives null, and the screen is
        // returned.
        const bool editable = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus)
            || qobject_cast<QPlainTextEdit*>(focus);
        return editable ? focus : view().currentScreen();
    }

    // Counts requests that gmail served, not the state of the list, so a second archive of the
    // same thread shows as 2 even when the window looks the same.
    int archives(const QString& thread) const
    {
        int count = 0;
        for (const ServedRequest& request : gmail.served("threads/" + thread + "/modify"))
            if (request.body.contains("INBOX"))
                ++count;
        return count;
    }
};

// Counts the presses of one key that reach a widget.
class KeyRecorder final : public QObject {
public:
    // The filter sits on the watched widget itself, so it sees a key only when Qt delivers it
    // there. A key taken as a shortcut beforehand is not counted.
    KeyRecorder(QObject* watched, int key) : watched_(watched), key_(key) { watched->installEventFilter(this); }
    ~KeyRecorder() override
    {
        // The recorded key may have destroyed the widget, in which case the QPointer is null and
        // there is no filter to remove.
        if (watched_)
            watched_->removeEventFilter(this);
    }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only KeyPress counts, not the ShortcutOverride that Qt may send first for the same key.
        // Auto-repeated presses count too: one press held for 3 repeats gives 4.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_)
            ++presses;
        // Returning false lets the key go on to the widget, so recording changes nothing in the
        // outcome.
        return false;
    }

private:
    QPointer<QObject> watched_;
    int key_;
};

// The window the keyboard serves while `target` is on screen: a modal window has the keys.
QWidget* keyWindow(QWidget* target)
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal->window() : target->window();
}

// What a key sent to that window reaches first: its focus, or the window itself.
QWidget* keyReceiver(QWidget* target)
{
    QWidget* window = keyWindow(target);
    return window->focusWidget() ? window->focusWidget() : window;
}

// Through the window, as the keyboard delivers keys: each press is offered as a shortcut first.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, int repeats = 0)
{
    // The handle is null until the widget has a native window. The assertion leaves only this
    // function, so the calling test carries on with its own checks.
    QWindow* window = keyWindow(target)->windowHandle();
    ASSERT_NE(window, nullptr);
    // simulateEvent sends the text it is given, whereas keyClick works it out from the key, so
    // held keys need theirs spelled out. Arrows have none.
    const QString text = key == Qt::Key_Slash ? QStringLiteral("/") : key == Qt::Key_Backspace ? QStringLiteral("\b") : QString();
    if (repeats == 0) {
        QTest::keyClick(window, key, modifiers);
        return;
    }
    // A held key is one real press, then a release and press pair flagged as auto-repeat for each
    // repeat, then the real release. With repeats at 2 that makes three presses.
    QTest::simulateEvent(window, true, key, modifiers, text, false);
    for (int i = 0; i < repeats; ++i) {
        QTest::simulateEvent(window, false, key, modifiers, text, true);
        QTest::simulateEvent(window, true, key, modifiers, text, true);
    }
    QTest::simulateEvent(window, false, key, modifiers, text, false);
}

}  // namespace

TEST(MailboxShortcuts, TheKeyRules)
{
    // One row runs in one fresh window and is judged twice: by how many presses got through to the
    // focus, and by the state the window ends in.
    struct Case {
        const char* name;
        std::function<QWidget*(ShortcutWindow&)> prepare;  // gives the widget the key goes to
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Auto-repeated presses after the first one; 0 means a plain click.
        int repeats;
        int reaching;  // key presses that reach the focus
        // May be null, where the count of presses is the whole expectation.
        std::function<void(ShortcutWindow&)> check;
    };
    // t1 has a neighbour on both sides, so a wrongly taken Up or Down would show as a changed
    // path.
    auto openT1 = [](ShortcutWindow& w) -> QWidget* {
        w.view().openConversation("t1");
        return w.keyTarget();
    };
    auto nothingOpen = [](ShortcutWindow& w) -> QWidget* { return w.keyTarget(); };
    // The path is captured by value because the returned check runs long after this call has
    // ended.
    auto pathIs = [](QStringList path) {
        return [path](ShortcutWindow& w) { EXPECT_EQ(w.view().path(), path); };
    };
    // In the held Down row, three presses start from t1: the first opens t2, the second t3, and
    // the third finds nothing older, so the path stays at t3.
    const Case cases[] = {
        {"Down opens the next conversation", openT1, Qt::Key_Down, {}, 0, 0, pathIs({"t2"})},
        {"Up opens the previous conversation", openT1, Qt::Key_Up, {}, 0, 0, pathIs({"t0"})},
        {"Up at the top is taken and changes nothing",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t0");
             return w.keyTarget();
         },
         Qt::Key_Up, {}, 0, 0, pathIs({"t0"})},
        {"held Down walks one conversation per press", openT1, Qt::Key_Down, {}, 2, 0, pathIs({"t3"})},
        {"Up with nothing open passes", nothingOpen, Qt::Key_Up, {}, 0, 1, pathIs({})},
        {"Down with nothing open passes", nothingOpen, Qt::Key_Down, {}, 0, 1, pathIs({})},
        {"Ctrl+Down passes", openT1, Qt::Key_Down, Qt::ControlModifier, 0, 1, pathIs({"t1"})},
        {"Alt+Up passes", openT1, Qt::Key_Up, Qt::AltModifier, 0, 1, pathIs({"t1"})},
        {"Meta+Down passes", openT1, Qt::Key_Down, Qt::MetaModifier, 0, 1, pathIs({"t1"})},
        {"Shift+Up passes", openT1, Qt::Key_Up, Qt::ShiftModifier, 0, 1, pathIs({"t1"})},
        {"Ctrl+Backspace passes", openT1, Qt::Key_Backspace, Qt::ControlModifier, 0, 1,
         [](ShortcutWindow& w) { EXPECT_EQ(w.archives("t1"), 0); }},
        {"Shift+Backspace passes", openT1, Qt::Key_Backspace, Qt::ShiftModifier, 0, 1,
         [](ShortcutWindow& w) { EXPECT_EQ(w.archives("t1"), 0); }},
        {"Backspace archives the open conversation", openT1, Qt::Key_Backspace, {}, 0, 0,
         [](ShortcutWindow& w) {
             // Both halves are needed: the request has been served, and the store has finished
             // handling its answer.
             EXPECT_TRUE(spinUntil([&] { return w.archives("t1") == 1 && !w.store().modifying(); }));
             // Its row leaves the inbox, which closes the page.
             EXPECT_TRUE(spinUntil([&] { return w.view().path().isEmpty(); }));
         }},
        {"held Backspace archives once and eats its repeats", openT1, Qt::Key_Backspace, {}, 3, 0,
         [](ShortcutWindow& w) {
             // The pause after the store is idle gives a wrongly repeated archive time to be sent.
             // t2 is checked as well, since a repeat could hit the next conversation instead.
             EXPECT_TRUE(spinUntil([&] { return !w.store().modifying(); }));
             w.settle();
             EXPECT_EQ(w.archives("t1"), 1);
             EXPECT_EQ(w.archives("t2"), 0);
         }},
        {"Backspace with nothing open passes", nothingOpen, Qt::Key_Backspace, {}, 0, 1, nullptr},
        {"held Backspace with nothing open reaches the window, repeats too", nothingOpen, Qt::Key_Backspace, {}, 3, 4,
         nullptr},
        {"Backspace in the sent folder passes",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().selectDestination(MailboxDestination::sent);
             // s0 can be opened only once the sent list has replaced the inbox, hence the wait for
             // exactly one conversation.
             EXPECT_TRUE(spinUntil([&] { return !w.store().isLoading() && w.store().conversations().size() == 1; }));
             w.view().openConversation("s0");
             return w.keyTarget();
         },
         Qt::Key_Backspace, {}, 0, 1, [](ShortcutWindow& w) { EXPECT_EQ(w.archives("s0"), 0); }},
        {"/ opens the search", openT1, Qt::Key_Slash, {}, 0, 0,
         [](ShortcutWindow& w) {
             EXPECT_TRUE(w.view().path().isEmpty());
             EXPECT_TRUE(w.view().searchFocused());
         }},
        {"/ with the sidebar hidden shows it and focuses the field",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().setSidebarVisible(false);
             w.view().openConversation("t1");
             return w.keyTarget();
         },
         Qt::Key_Slash, {}, 0, 0,
         [](ShortcutWindow& w) {
             EXPECT_TRUE(w.view().sidebarVisible());
             EXPECT_TRUE(w.view().searchFocused());
             // The field already has the focus, so no request to focus it later may be left over.
             EXPECT_FALSE(w.view().focusSearchWhenShown());
             EXPECT_TRUE(w.view().path().isEmpty());
         }},
        {"/ in the search field is typed there",
         [](ShortcutWindow& w) -> QWidget* {
             auto* field = w.window->findChild<SearchField*>();
             field->focusField();
             return field->lineEdit();
         },
         Qt::Key_Slash, {}, 0, 1,
         [](ShortcutWindow& w) { EXPECT_EQ(w.window->findChild<SearchField*>()->text(), "/"); }},
        {"Down in the search field passes",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t1");
             auto* field = w.window->findChild<SearchField*>();
             field->focusField();
             return field->lineEdit();
         },
         Qt::Key_Down, {}, 0, 1, pathIs({"t1"})},
        {"keys pass while the composer is open",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t1");
             w.view().presentComposer(MailComposition{});
             return w.view().currentScreen();
         },
         Qt::Key_Down, {}, 0, 1, pathIs({"t1"})},
        {"/ passes while the composer is open",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t1");
             w.view().presentComposer(MailComposition{});
             return w.view().currentScreen();
         },
         Qt::Key_Slash, {}, 0, 1, pathIs({"t1"})},
        {"keys pass while a sheet is on the window",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t1");
             auto* sheet = new QMessageBox(QMessageBox::Information, "", "Feuille", QMessageBox::Ok, w.window.get());
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             // open() returns at once, so the key can still be pressed from here; exec() would
             // block until the sheet closed.
             sheet->open();
             // Without an active modal, keyWindow would pick the mailbox's window and the case
             // would test something else.
             EXPECT_TRUE(QApplication::activeModalWidget());
             return w.keyTarget();
         },
         Qt::Key_Backspace, {}, 0, 1, [](ShortcutWindow& w) { EXPECT_EQ(w.archives("t1"), 0); }},
        {"keys pass while a modal window runs",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t1");
             auto* modal = new QDialog;
             modal->setAttribute(Qt::WA_DeleteOnClose);
             // Having no parent, this dialog blocks the whole application, where the sheet above
             // belongs to the mailbox's window.
             modal->setModal(true);
             modal->show();
             return w.keyTarget();
         },
         Qt::Key_Down, {}, 0, 1, pathIs({"t1"})},
        {"a key in another window is not taken",
         [](ShortcutWindow& w) -> QWidget* {
             w.view().openConversation("t1");
             auto* other = new QWidget;
             other->setAttribute(Qt::WA_DeleteOnClose);
             other->setAttribute(Qt::WA_ShowWithoutActivating);
             other->show();
             // This window has no focus widget, so the recorder watches the window itself.
             return other;
         },
         Qt::Key_Down, {}, 0, 1, pathIs({"t1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutWindow w;
        w.start();
        // The key can replace the widget it was sent to (a new reading page), so it is watched.
        const QPointer<QWidget> target = c.prepare(w);
        // A null target ends the whole test, not just this case, so later rows would not run.
        ASSERT_TRUE(target);
        // The receiver is looked up before the press, because the key may move the focus or
        // replace the page.
        KeyRecorder recorder(keyReceiver(target), c.key);
        press(target, c.key, c.modifiers, c.repeats);
        EXPECT_EQ(recorder.presses, c.reaching);
        if (c.check)
            c.check(w);
        // Windows of the case's own go before the next case.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        // The target may be gone by now. One in the mailbox's own window is left alone, since `w`
        // closes that.
        if (target && target->window() != w.window.get())
            target->window()->close();
        // Closing only schedules the deletion of these windows, so the event loop gets some time
        // before `w` is destroyed.
        w.settle();
    }
}

TEST(MailboxShortcuts, NoKeyIsTakenOnceTheMailboxLeavesTheWindow)
{
    ShortcutWindow w;
    w.start();
    w.view().openConversation("t1");
    // A successful move shows that navigation worked before the disconnection, so the keys passing
    // afterwards is due to the mailbox having left.
    ASSERT_TRUE(w.view().navigateConversation(MailboxNavigationDirection::next));
    test::waitFor(w.store().disconnect());
    ASSERT_TRUE(w.waitForScreen(InboxView::RootScreen::welcome));
    QWidget* target = w.keyTarget();
    for (Qt::Key key : {Qt::Key_Slash, Qt::Key_Down, Qt::Key_Backspace}) {
        // A new recorder for each key, removed at the end of the round, so a count of 1 means this
        // very press got through.
        KeyRecorder recorder(keyReceiver(target), key);
        press(target, key);
        EXPECT_EQ(recorder.presses, 1) << key;
    }
}
