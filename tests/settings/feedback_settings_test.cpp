// The feedback form in the real sheet, sending through the store to the loopback Gmail server;
// what the server received is read back with Python's own e-mail parser.
#include "SettingsFixture.h"

#include "look/ClickAnimation.h"
#include "settings/FeedbackSettings.h"
#include "support/WindowKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextEdit>

using namespace veltrona;
using namespace veltrona::test;
using Status = FeedbackDraft::Status;

namespace {

// A header the message lacks arrives as the text "None", since the script passes it through
// Python's str().
struct Received {
    QString to;
    QString subject;
    QString body;
    QString contentType;
};

// The message source parsed by Python's `email` package, as a mail program would read it.
std::optional<Received> parseWithPython(const QByteArray& source)
{
    QTemporaryFile file;
    // The file has a name only once it is open, and it is deleted with this object, so it must
    // stay in scope until Python has finished.
    if (!file.open())
        return std::nullopt;
    file.write(source);
    // Python opens the file by name, so bytes still in Qt's buffer would be missing from what it
    // reads.
    file.flush();
    QProcess python;
    // The script goes in as an argument and the file name after it, which makes the name
    // sys.argv[1]. The default policy decodes encoded headers and provides get_body; line ends are
    // reduced to "\n" so that the body compares with the editor's text.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import email, email.policy, json, sys
with open(sys.argv[1], 'rb') as f:
    message = email.message_from_bytes(f.read(), policy=email.policy.default)
body = message.get_body(preferencelist=('plain',))
print(json.dumps({'to': str(message['To']), 'subject': str(message['Subject']),
                  'body': body.get_content().replace('\r\n', '\n'), 'type': body.get_content_type()}))
)"),
                  file.fileName()});
    // Also reached when Python cannot be started, or when the message has no plain text part:
    // get_body then returns None and the script stops with an exception, whose text goes into the
    // failure.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    return Received{object["to"].toString(), object["subject"].toString(), object["body"].toString(),
                    object["type"].toString()};
}

// Adds to the window fixture the way to the form and to what was sent. The two pointers belong to
// the open sheet: once it closes they are stale until openForm sets them again.
class Feedback : public SettingsTest {
protected:
    FeedbackSettings* form = nullptr;
    AccountSettingsSheet* sheet = nullptr;

    // A failed ASSERT leaves only this helper, not the test that called it.
    void openForm()
    {
        sheet = openSheet();
        ASSERT_TRUE(sheet);
        choose(sheet, AccountPreference::feedback);
        // Null if the row brought up some other panel, which the next line catches.
        form = qobject_cast<FeedbackSettings*>(sheet->content());
        ASSERT_TRUE(form);
    }

    // For text that can be typed key by key; the first test puts accented text in through the
    // editor itself.
    void type(const QString& ascii)
    {
        form->editor()->setFocus();
        typeInto(form->editor(), ascii);
    }

    // Read from the state object under the view, not from the form, so it still answers while the
    // sheet is closed. A window has to be open.
    Status status() const { return view().findChild<AccountSettingsState*>()->feedbackDraft().status; }

    // The message is in the "raw" field in the URL-safe base64 alphabet, with "-" and "_" in place
    // of "+" and "/", so the plain decoding would not do. Empty if nothing has been sent.
    QByteArray lastSentSource() const
    {
        const QList<ServedRequest> sends = gmail.served("messages/send");
        if (sends.isEmpty())
            return {};
        const QJsonObject request = QJsonDocument::fromJson(sends.last().body).object();
        return QByteArray::fromBase64(request["raw"].toString().toLatin1(), QByteArray::Base64UrlEncoding);
    }
};

}  // namespace

TEST_F(Feedback, SentFromTheUsersAccountToTheFeedbackAddress)
{
    signedIn();
    openForm();
    EXPECT_FALSE(form->sendButton()->isEnabled());
    EXPECT_EQ(form->sendButton()->accessibleName(), QStringLiteral("Envoyer le feedback"));
    // Measured before typing, as the base for both comparisons below.
    const int emptyHeight = form->editor()->height();
    type("Bonjour,");
    pressKey(form->editor(), Qt::Key_Return);
    pressKey(form->editor(), Qt::Key_Return);
    // One line of text and two Returns make three lines, which still fit the empty field's height.
    EXPECT_EQ(form->editor()->height(), emptyHeight);
    // The line break that starts a fourth line makes the field taller at once.
    pressKey(form->editor(), Qt::Key_Return);
    EXPECT_GT(form->editor()->height(), emptyHeight);
    type("  une idee ");
    // The accent and the ellipsis lie outside ASCII, so the message must carry its character
    // encoding correctly to come back unchanged.
    form->editor()->insertPlainText(QStringLiteral("à suivre…"));
    const QString note = QStringLiteral("Bonjour,\n\n\n  une idee à suivre…");
    ASSERT_EQ(form->editor()->toPlainText(), note);
    ASSERT_TRUE(form->sendButton()->isEnabled());

    QTest::mouseClick(form->sendButton(), Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_TRUE(spinUntil([&] { return status() == Status::sent; }, 15000));
    EXPECT_TRUE(form->editor()->toPlainText().isEmpty());
    EXPECT_TRUE(form->outcomeLine()->isVisible());
    EXPECT_EQ(form->outcomeLine()->text(), QStringLiteral("Feedback envoyé."));
    EXPECT_EQ(form->outcomeLine()->icon(), VeltronaIcon::check);
    saveSheet(sheet, QStringLiteral("settings-feedback-sent"));

    const std::optional<Received> received = parseWithPython(lastSentSource());
    ASSERT_TRUE(received);
    EXPECT_EQ(received->to, FeedbackSettings::recipient());
    EXPECT_EQ(received->subject, QStringLiteral("Feedback"));
    // The trimmed comparison allows for a line end added by the mail format but for no other text;
    // the check after it makes sure that nothing, not even a blank, comes before the note.
    EXPECT_EQ(received->body.trimmed(), note.trimmed());
    EXPECT_TRUE(received->body.startsWith(note)) << received->body.toStdString();
    EXPECT_EQ(received->contentType, QStringLiteral("text/plain"));

    // Typing again removes the outcome; emptying the field does not bring it back.
    type("x");
    // The first edit after a successful send takes the draft from sent back to idle, which is what
    // hides the line.
    EXPECT_EQ(status(), Status::idle);
    EXPECT_FALSE(form->outcomeLine()->isVisible());
    form->editor()->clear();
    EXPECT_FALSE(form->outcomeLine()->isVisible());
    // Blanks only cannot be sent.
    type("   ");
    // The note is now three blanks and a line break: not empty, yet nothing to send.
    pressKey(form->editor(), Qt::Key_Return);
    EXPECT_FALSE(form->sendButton()->isEnabled());
}

TEST_F(Feedback, AFailedSendKeepsTheNoteAndTheErrorUntilTheNextSend)
{
    signedIn();
    openForm();
    // The fault hits the first send only; the second one below goes through without a reset.
    gmail.fail("messages/send", Fault::serverError(500));
    type("Une remarque");
    QTest::mouseClick(form->sendButton(), Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_TRUE(spinUntil([&] { return status() == Status::failed; }, 15000));
    EXPECT_EQ(form->editor()->toPlainText(), QStringLiteral("Une remarque"));
    EXPECT_TRUE(form->outcomeLine()->isVisible());
    EXPECT_EQ(form->outcomeLine()->icon(), VeltronaIcon::warning);
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(form->outcomeLine()->text().isEmpty());
    EXPECT_TRUE(form->editor()->isEnabled());
    EXPECT_TRUE(form->sendButton()->isEnabled());
    saveSheet(sheet, QStringLiteral("settings-feedback-failed"));

    // Editing keeps the error; a successful send replaces it.
    type(" de plus");
    // Unlike a sent outcome, a failure survives editing, so the user can correct the note with the
    // reason still in view.
    EXPECT_EQ(status(), Status::failed);
    EXPECT_TRUE(form->outcomeLine()->isVisible());
    QTest::mouseClick(form->sendButton(), Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_TRUE(spinUntil([&] { return status() == Status::sent; }, 15000));
    EXPECT_EQ(form->outcomeLine()->text(), QStringLiteral("Feedback envoyé."));
    const std::optional<Received> received = parseWithPython(lastSentSource());
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->body.startsWith(QStringLiteral("Une remarque de plus")));
}

// Gmail refuses the send right: the failure stays until the right is granted again while the form
// is shown; the note survives both.
TEST_F(Feedback, AGrantedSendRightClearsTheFailure)
{
    signedIn();
    openForm();
    // The send right is withdrawn after signing in, so the app learns of it only from the refused
    // send; canSend turns false as a result.
    gmail.setScopes(true, false);
    type("Sans droit");
    QTest::mouseClick(form->sendButton(), Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_TRUE(spinUntil([&] { return status() == Status::failed; }, 15000));
    EXPECT_FALSE(store().canSend());
    EXPECT_TRUE(form->outcomeLine()->isVisible());
    ASSERT_TRUE(form->availabilityButton()->isVisible());
    EXPECT_EQ(form->availabilityButton()->text(), QStringLiteral("Autoriser l’envoi"));

    // Both the server's rights and the result of the next sign-in must be in place before the
    // click, because the click starts the flow that reads them.
    gmail.setScopes(true, true);
    auth->signInResult = FakeAuthorization::account(gmail.address());
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading(); }));
    QTest::mouseClick(form->availabilityButton(), Qt::LeftButton);
    // Waits for the right and for the end of the flow, so the checks below do not run halfway
    // through.
    ASSERT_TRUE(spinUntil([&] { return store().canSend() && !store().connecting(); }, 15000));
    // The text was not touched, so it is the grant, not an edit, that cleared the failure.
    EXPECT_EQ(status(), Status::idle);
    EXPECT_FALSE(form->outcomeLine()->isVisible());
    EXPECT_EQ(form->editor()->toPlainText(), QStringLiteral("Sans droit"));
    EXPECT_TRUE(form->sendButton()->isEnabled());
}

TEST_F(Feedback, ASendOutlivesTheSheetAndItsOutcomeIsShownWhenItOpensAgain)
{
    signedIn();
    openForm();
    type("Pendant la fermeture");
    // Holds the send while it waits for its token, which keeps it in progress for as long as the
    // test needs to close the sheet.
    auth->tokenGate.close();
    QTest::mouseClick(form->sendButton(), Qt::LeftButton, {}, QPoint(16, 16));
    // No waiting here: the state must change within the click itself, so that a second click finds
    // the button disabled.
    ASSERT_EQ(status(), Status::sending);
    EXPECT_FALSE(form->editor()->isEnabled());
    EXPECT_FALSE(form->sendButton()->isEnabled());
    EXPECT_EQ(form->sendButton()->accessibleName(), QStringLiteral("Envoi en cours"));
    pressKey(sheet, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !view().settingsSheet(); }));
    // The form is gone with its sheet; the send is not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Taken with the send still held, so a higher count later can only come after the release.
    const int refreshes = gmail.served("history").size();
    auth->tokenGate.release();
    ASSERT_TRUE(spinUntil([&] { return status() == Status::sent; }, 15000));
    EXPECT_EQ(gmail.served("messages/send").size(), 1);
    // The window's part: the folder is refreshed after the send.
    EXPECT_TRUE(spinUntil([&] { return int(gmail.served("history").size()) > refreshes; }, 10000));
    // This is a new form; it can know the outcome only from the draft kept outside the sheet.
    openForm();
    EXPECT_EQ(form->outcomeLine()->text(), QStringLiteral("Feedback envoyé."));
    EXPECT_TRUE(form->outcomeLine()->isVisible());
}

TEST_F(Feedback, WhySendingIsUnavailable)
{
    // The demo mailbox.
    demo();
    openForm();
    EXPECT_TRUE(form->availabilityLine()->isVisible());
    EXPECT_EQ(form->availabilityLine()->text(), QStringLiteral("Mode démo · Envoi indisponible"));
    EXPECT_FALSE(form->availabilityButton()->isVisible());
    type("Bonjour");
    // With text in the field, the disabled button can only be due to the demo mailbox, not to an
    // empty note.
    EXPECT_FALSE(form->sendButton()->isEnabled());
    saveSheet(sheet, QStringLiteral("settings-feedback-demo"));
    // The second half needs a window opened on another account, and openSheet would otherwise go
    // on using this one.
    closeWindow();

    // Signed in without the send right: ask for it; while the browser flow runs, offer to cancel.
    auth->stored = FakeAuthorization::account(gmail.address(), false, false);
    open();
    ASSERT_TRUE(waitForScreen(InboxView::RootScreen::mailbox));
    openForm();
    ASSERT_TRUE(form->availabilityButton()->isVisible());
    EXPECT_EQ(form->availabilityButton()->text(), QStringLiteral("Autoriser l’envoi"));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading(); }));
    // Keeps the browser flow unfinished so that its texts can be checked.
    auth->connectGate.close();
    QTest::mouseClick(form->availabilityButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return store().connecting(); }));
    EXPECT_EQ(form->availabilityLine()->text(), QStringLiteral("Autorisation dans le navigateur…"));
    EXPECT_EQ(form->availabilityButton()->text(), QStringLiteral("Annuler l’autorisation"));
    saveSheet(sheet, QStringLiteral("settings-feedback-authorizing"));
    // The same button now cancels. The gate is released only afterwards, so the flow ends as a
    // cancelled one.
    QTest::mouseClick(form->availabilityButton(), Qt::LeftButton);
    auth->connectGate.release();
    EXPECT_TRUE(spinUntil([&] { return !store().connecting(); }));
}

// Tab leaves the note for the send button, which then shows its ring; Return or Space sends.
TEST_F(Feedback, TheSendButtonIsReachedByTabAndPressedFromTheKeyboard)
{
    signedIn();
    openForm();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        // Makes the count at the end of the round concern this key alone.
        gmail.clearServed();
        // In the second round the draft is still marked sent from the first; typing resets it to
        // idle, so the wait below cannot succeed on the old outcome.
        type("Une idee");
        pressKey(form->editor(), Qt::Key_Tab);
        // Tab has to move the focus without leaving a tab character in the note.
        EXPECT_EQ(form->editor()->toPlainText(), "Une idee");
        ASSERT_TRUE(form->sendButton()->hasFocus());
        EXPECT_TRUE(showsFocusRing(form->sendButton()));
        pressKey(form->sendButton(), key);
        ASSERT_TRUE(spinUntil([&] { return status() == Status::sent; }, 15000));
        EXPECT_EQ(gmail.served("messages/send").size(), 1);
    }
}
