/*
 * Checks the composer and the inline reply through key presses and clicks: where the focus goes,
 * what ends up in the draft, and what is sent. SetUp() loads one letter into the store, compose()
 * or an InlineReply puts a view in the fixture's window, and the onSent callbacks collect results
 * in the shared list sent. Tests that loop over cases close the window after each one, and the
 * send test also empties the list first. The sent message is read back from the fake mail server,
 * so the recipient is checked on what really arrived.
 */
#include "ComposeFixture.h"

#include "compose/ComposeSendButton.h"
#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "compose/RecipientField.h"
#include "compose/ReplyRecipients.h"
#include "look/ClickAnimation.h"
#include "look/VeltronaAppearance.h"
#include "support/WindowKeys.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace veltrona;
using namespace veltrona::test;

// The writing side under the keyboard: every key goes to the window, as the machine delivers it.
class KeyboardTest : public ComposeTest {
protected:
    Letter latest;
    QList<SentMail> sent;

    // The letter is added to the fake server before the store opens, so that the thread can be
    // loaded. The envelope is asserted here because compose() dereferences it to build a reply.
    void SetUp() override
    {
        watchInputEvents();
        gmail.add(Mail("m1")
                      .thread("t1")
                      .from("Alice Martin <alice@exemple.fr>")
                      .to("moi@exemple.fr")
                      .subject("Point")
                      .messageId("<m1@exemple.fr>")
                      .text("Bonjour"));
        openStore();
        const QList<Letter> letters = test::waitFor(store->letters("t1"));
        ASSERT_EQ(letters.size(), 1);
        latest = letters.last();
        ASSERT_TRUE(latest.envelope);
    }

    // With reply true the composer answers the letter from SetUp() and has its recipient already;
    // with false it starts from an empty composition and a test must type an address before it can
    // send.
    ComposeView* compose(bool reply)
    {
        MailComposition composition;
        if (reply)
            composition.thread = MailComposition::Thread{"t1", MailAction::reply, latest, *latest.envelope};
        ComposeView::Actions actions;
        actions.onSent = [this](const SentMail& mail) { sent << mail; };
        auto* view = new ComposeView(std::move(composition), *store, ComposeView::Presentation::compact, actions);
        host(view, {900, 700});
        return view;
    }

    // Tab after Tab from where the focus is, until `target` has it; false when it never comes.
    static bool tabTo(QWidget* target)
    {
        // Presses nothing when the target already has the focus, and gives up after eight Tabs so
        // that a focus chain which never reaches it cannot loop forever. The target is still
        // unfocused while the keys are sent: it goes in as the argument, but the keys act on
        // whichever widget has the focus.
        for (int i = 0; i < 8 && !target->hasFocus(); ++i)
            pressKey(target, Qt::Key_Tab);
        return target->hasFocus();
    }

    // Parses the raw message with Python's parser, independently of the code that wrote it. It
    // reads the first entry of sent, so it may only be called once a send has been reported.
    QString receivedTo()
    {
        const QByteArray raw = gmail.rawSource(sent.front().id);
        return parseWithPython(raw)["headers"].toObject()["To"].toString();
    }
};

// Where a key leaves the focus in the composer, and that the key itself is spent: the next
// characters typed land in the field that took the focus, and nothing else changed.
TEST_F(KeyboardTest, KeysThatMoveTheFocusInTheComposer)
{
    enum class Place { to, subject, cc, bcc, message };
    struct Case {
        const char* label;
        bool reply;
        // These two have an effect only together with reply, because the rows are opened through
        // the reply header in that branch below.
        bool ccRow, bccRow;
        Place from;
        QString typed;
        Qt::Key key;
        Place focus;  // afterwards
    } cases[] = {
        {"Tab in À goes to the subject", false, false, false, Place::to, "bob@exemple.fr", Qt::Key_Tab, Place::subject},
        {"Tab in an empty À goes to the subject", false, false, false, Place::to, "", Qt::Key_Tab, Place::subject},
        {"Return on a valid À goes to the subject", false, false, false, Place::to, "bob@exemple.fr", Qt::Key_Return,
         Place::subject},
        {"Enter on valid addresses goes to the subject", false, false, false, Place::to, "a@b.fr, c@d.fr", Qt::Key_Enter,
         Place::subject},
        {"Return on an unfinished address stays", false, false, false, Place::to, "bob@", Qt::Key_Return, Place::to},
        {"Tab in Cc goes to Bcc", true, true, true, Place::cc, "carol@exemple.fr", Qt::Key_Tab, Place::bcc},
        {"Return on a valid Cc goes to Bcc", true, true, true, Place::cc, "carol@exemple.fr", Qt::Key_Return, Place::bcc},
        {"Tab in Cc without Bcc goes to the message", true, true, false, Place::cc, "carol@exemple.fr", Qt::Key_Tab,
         Place::message},
        {"Return on a valid Cc without Bcc goes to the message", true, true, false, Place::cc, "carol@exemple.fr",
         Qt::Key_Return, Place::message},
        {"Tab in Bcc goes to the message", true, true, true, Place::bcc, "dave@exemple.fr", Qt::Key_Tab, Place::message},
        {"Return on a valid Bcc goes to the message", true, false, true, Place::bcc, "dave@exemple.fr", Qt::Key_Return,
         Place::message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ComposeView* view = compose(c.reply);
        if (c.reply) {
            // A present but empty Cc or Bcc opens its row; one left unset keeps it closed. With
            // ccRow true and bccRow false, only the Cc row exists and Tab has to go on to the
            // message.
            DraftFields fields = view->draft();
            if (c.ccRow)
                fields.cc = QString();
            if (c.bccRow)
                fields.bcc = QString();
            view->edit(fields);
        }
        // Looks the widget up at each call, so the field expected after the key is found in the
        // state the key left. A closed copy row gives null, which the assertions catch before the
        // widget is used.
        auto field = [view](Place place) -> QWidget* {
            switch (place) {
            case Place::to:
                return view->recipientField()->editor();
            case Place::subject:
                return view->subjectField();
            case Place::cc:
            case Place::bcc: {
                RecipientField* row = view->replyHeader()->copyField(
                    place == Place::cc ? ReplyRecipients::Field::cc : ReplyRecipients::Field::bcc);
                return row ? row->editor() : nullptr;
            }
            case Place::message:
                return view->messageEditor();
            }
            return nullptr;
        };
        QWidget* start = field(c.from);
        ASSERT_NE(start, nullptr);
        typeInto(start, c.typed);
        // Taken after the text is typed and before the key is pressed, so any difference found
        // afterwards comes from the key, such as a tab or a line break landing in a field.
        const DraftFields before = view->draft();
        pressKey(start, c.key);
        QWidget* expected = field(c.focus);
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(expected->hasFocus()) << "focus on " << (QApplication::focusWidget()
                                                                  ? QApplication::focusWidget()->accessibleName().toStdString()
                                                                  : std::string("nothing"));
        // Nothing of the key reached any field.
        EXPECT_EQ(view->draft(), before);
        // Looks at the editor itself too, in addition to the note that the draft reports.
        EXPECT_EQ(view->messageEditor()->toPlainText(), before.note);

        // Having the focus is not enough: the next character must land in that field. The expected
        // draft is the earlier one with "x" added in a single place. For "bob@" followed by Return
        // the focus stays, so the recipients become "bob@x"; for Tab from Cc to an empty Bcc, Bcc
        // becomes "x" and Cc is unchanged.
        typeText(expected, "x");
        DraftFields after = before;
        switch (c.focus) {
        case Place::to:
            after.recipients += "x";
            break;
        case Place::subject:
            after.subject += "x";
            break;
        case Place::cc:
            // The copy texts are optional, so an unset one is treated as empty before the letter
            // is added.
            after.cc = after.cc.value_or(QString()) + "x";
            break;
        case Place::bcc:
            after.bcc = after.bcc.value_or(QString()) + "x";
            break;
        case Place::message:
            after.note += "x";
            break;
        }
        EXPECT_EQ(view->draft(), after);
        window.reset();
    }
}

// No shortcut sends, but the keyboard reaches the send button: Control-Tab leaves the message (Tab
// types a tab there), and Space, Return or Enter on the focused button send.
TEST_F(KeyboardTest, TheSendButtonIsReachedAndPressedFromTheKeyboard)
{
    struct Case {
        const char* label;
        bool inlineReply;
        Qt::Key key;
    } cases[] = {
        {"composer, Space", false, Qt::Key_Space},
        {"composer, Return", false, Qt::Key_Return},
        {"inline reply, Enter", true, Qt::Key_Enter},
        {"inline reply, Space", true, Qt::Key_Space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The list belongs to the fixture and lasts through the loop. Without this, the wait for a
        // send would end at once on the previous case's message and receivedTo() would read the
        // wrong one.
        sent.clear();
        QPlainTextEdit* message = nullptr;
        ComposeSendButton* button = nullptr;
        if (c.inlineReply) {
            InlineReply::Actions actions;
            actions.onSent = [this](const SentMail& mail) { sent << mail; };
            auto* box = new InlineReply("t1", latest, *store, actions);
            host(box, {700, 400});
            message = box->editor();
            button = box->sendButton();
        } else {
            ComposeView* view = compose(false);
            typeInto(view->recipientField()->editor(), "bob@exemple.fr");
            // The composer is filled in by tabbing from À to the subject and on to the message, so
            // this also covers the way there by keyboard.
            pressKey(view->recipientField()->editor(), Qt::Key_Tab);
            typeText(view->subjectField(), "Objet");
            pressKey(view->subjectField(), Qt::Key_Tab);
            ASSERT_TRUE(view->messageEditor()->hasFocus());
            message = view->messageEditor();
            button = view->sendButton();
        }
        typeInto(message, "Un mot");
        // Tab stays in the message as a character.
        pressKey(message, Qt::Key_Tab);
        EXPECT_EQ(message->toPlainText(), "Un mot\t");
        // Removes the tab again so that the later comparisons with "Un mot" show whether the
        // Control combinations typed anything.
        pressKey(message, Qt::Key_Backspace);
        // Checked before going for the button, since a disabled widget cannot take the focus and
        // tabTo() would fail without saying why.
        ASSERT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->hasFocus());

        pressKey(message, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_FALSE(message->hasFocus());
        EXPECT_EQ(message->toPlainText(), "Un mot");
        // Control-Tab only has to leave the message. Other controls may come before the button, so
        // plain Tabs cover the rest of the way.
        ASSERT_TRUE(tabTo(button));
        EXPECT_TRUE(showsFocusRing(button));
        // Control-Shift-Tab leaves the message backwards, Shift-Tab comes back to it.
        ASSERT_TRUE(focusByClick(message));
        // Qt reports Shift with Tab as Key_Backtab, so the backward combination is sent as that
        // key with both modifiers.
        pressKey(message, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(message->hasFocus());
        EXPECT_EQ(message->toPlainText(), "Un mot");
        // The backward move left the focus somewhere else, so the test returns to the message and
        // walks to the button again before pressing it.
        ASSERT_TRUE(focusByClick(message));
        pressKey(message, Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(tabTo(button));

        pressKey(button, c.key);
        ASSERT_TRUE(spinUntil([this] { return !sent.isEmpty(); }, 20000));
        // One key press must give exactly one message, not merely at least one.
        EXPECT_EQ(sent.size(), 1);
        EXPECT_EQ(receivedTo(), c.inlineReply ? "alice@exemple.fr" : "bob@exemple.fr");
        // Lets the work on drafts finish before the window is closed and the next case starts on
        // the same store.
        spinUntil([&] { return !store->drafts().busy(); });
        window.reset();
    }
}

// A click on the send button leaves the focus in the message and shows no ring.
TEST_F(KeyboardTest, AClickOnTheSendButtonKeepsTheFocusWhereItWas)
{
    // A reply already has its recipient, so typing a message is enough to make it ready to send.
    ComposeView* view = compose(true);
    typeInto(view->messageEditor(), "Oui");
    ComposeSendButton* button = view->sendButton();
    // With TabFocus, Qt gives the button the focus from the keyboard but not from a click, and
    // that is what keeps the caret in the message.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    // Press and release are sent separately so that the focus and the ring can be checked while
    // the button is held down. The release then completes the click and sends.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(view->messageEditor()->hasFocus());
    EXPECT_FALSE(showsFocusRing(button));
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !sent.isEmpty(); }, 20000));
}

// The ring of the focused send button shows in both appearances, and only with the focus.
TEST_F(KeyboardTest, TheFocusedSendButtonShowsItsRing)
{
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Applied before the composer is made, so the view is built in the appearance under test.
        applyAppearance(dark ? VeltronaAppearance::dark : VeltronaAppearance::light);
        ComposeView* view = compose(true);
        typeInto(view->messageEditor(), "Oui");
        ComposeSendButton* button = view->sendButton();
        // Grabbed after the message is typed, so that the button is pictured in the same ready
        // state before and after it takes the focus. Otherwise the change to ready could account
        // for the difference instead of the ring.
        const QImage plain = button->grab().toImage();
        pressKey(view->messageEditor(), Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(tabTo(button));
        const QImage ringed = button->grab().toImage();
        EXPECT_NE(plain, ringed);
        // The saved picture is for looking at only; the check is the comparison of the two grabs
        // above.
        window->grab().save(folder + (dark ? "/composer-send-focus-dark.png" : "/composer-send-focus-light.png"));
        window.reset();
    }
    // The appearance is not part of the window and outlasts it, so light is put back for the tests
    // that follow.
    applyAppearance(VeltronaAppearance::light);
}
