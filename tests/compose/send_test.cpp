/*
 * Drives the compose widgets as a user would, by typing and clicking, then looks at three ends:
 * the message the loopback account holds, the callbacks the host heard, and the drafts left in the
 * store. SetUp puts one letter in thread t1 and reads it back into `latest`, the source for
 * replies and forwards. Callbacks append to `sent` and count in `closed`, and the tests spin the
 * event loop until those or the widget's own state change, because a send finishes later than the
 * click. Where the sending state itself is examined, `auth->tokenGate` is closed before the click
 * and released afterwards, so the state holds still in between.
 */
#include "ComposeFixture.h"

#include "compose/ComposeAttachments.h"
#include "compose/ComposeSendButton.h"
#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "compose/RecipientField.h"
#include "compose/ReplyRecipients.h"
#include "model/MailSendError.h"
#include "support/WindowKeys.h"

#include <QAction>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

using namespace veltrona;
using namespace veltrona::test;

// Writing and sending from the widgets, through the real store, to the loopback account; what
// the account received is read back by Python's own mail parser.
class SendTest : public ComposeTest {
protected:
    // The length is given because the bytes after the text start with a NUL, at which a plain C
    // string would end: 13 characters of text and 4 binary bytes make 17. Such content shows
    // whether an attachment survives as bytes rather than as text.
    const QByteArray plan = QByteArray("%PDF-1.4 plan\x00\x01\x02\xff", 17);
    // Filled by SetUp and only valid after it. Replies and forwards are built from this copy, and
    // its envelope is known to be present.
    Letter latest;
    // Grows by one for each `onSent`, so its size tells how often the host was told as well as
    // whether it was.
    QList<SentMail> sent;
    int closed = 0;

    void SetUp() override
    {
        gmail.add(Mail("m1")
                      .thread("t1")
                      .from("Alice Martin <alice@exemple.fr>")
                      .to("moi@exemple.fr, bob@exemple.fr")
                      .cc("carol@exemple.fr")
                      .subject("Point du lundi")
                      .messageId("<m1@exemple.fr>")
                      .text("Bonjour à tous")
                      .attach("plan.pdf", "application/pdf", plan));
        openStore();
        const QList<Letter> letters = test::waitFor(store->letters("t1"));
        // A failed assertion here ends SetUp, and the test body is then skipped. It also keeps
        // `last()` from being called on an empty list.
        ASSERT_EQ(letters.size(), 1);
        latest = letters.last();
        // threaded() dereferences the envelope without looking, so this check is its precondition.
        ASSERT_TRUE(latest.envelope);
    }

    // The returned pointer is borrowed: the view lives in the host window and is destroyed with
    // it, as the tests that reset `window` rely on. The callbacks capture the fixture, which
    // outlives a single view. `onClose` only counts and does not remove the view, so a test can
    // still question the view after its send.
    ComposeView* compose(MailComposition composition, ComposeView::Presentation presentation)
    {
        ComposeView::Actions actions;
        actions.onSent = [this](const SentMail& mail) { sent << mail; };
        actions.onClose = [this] { ++closed; };
        auto* view = new ComposeView(std::move(composition), *store, presentation, std::move(actions));
        host(view, {900, 700});
        return view;
    }

    MailComposition threaded(MailAction action) const
    {
        MailComposition composition;
        composition.thread = MailComposition::Thread{"t1", action, latest, *latest.envelope};
        return composition;
    }

    // Takes the file through the real file panel, which is polled for because it need not exist as
    // soon as the click returns. The directory is set first, since selectFile() then gets a bare
    // file name. An assertion that fails in here leaves only this helper, so callers check the
    // resulting attachment themselves.
    void attachThroughThePanel(ComposeAttachmentButton* button, const QString& path)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([button] { return button->filePanel() != nullptr; }));
        QFileDialog* panel = button->filePanel();
        panel->setDirectory(QFileInfo(path).path());
        panel->selectFile(QFileInfo(path).fileName());
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
    }

    // The message as the account received it, parsed by Python.
    QJsonObject received(const SentMail& mail)
    {
        const QByteArray raw = gmail.rawSource(mail.id);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method has to return one.
        EXPECT_FALSE(raw.isEmpty());
        return parseWithPython(raw);
    }

    // A header that is absent comes back as an empty string, since an undefined JSON value
    // converts to one. `isEmpty()` on the result therefore means "absent or empty".
    static QString header(const QJsonObject& message, const char* name)
    {
        return message["headers"].toObject()[name].toString();
    }

    // Looks both in the store's list and on disk, because a draft left as a file could come back
    // later. The wait comes first: while the store is busy, the file may still be there only
    // because its work is not finished.
    void expectDraftGone(const QUuid& id)
    {
        DraftStore& drafts = store->drafts();
        EXPECT_TRUE(spinUntil([&] { return !drafts.busy(); }));
        for (const SavedDraft& draft : drafts.items())
            EXPECT_NE(draft.id(), id);
        EXPECT_FALSE(QFile::exists(drafts.directory() + "/" + DraftStore::fileName(id)));
    }
};

TEST_F(SendTest, ANewMessageWithAnAttachment)
{
    ComposeView* view = compose(MailComposition{}, ComposeView::Presentation::compact);
    const QUuid id = view->composition().id;
    typeInto(view->recipientField()->editor(), "bob@exemple.fr");
    typeInto(view->subjectField(), "Le rapport");
    typeInto(view->messageEditor(), "Voici le rapport.");
    const QByteArray report = "colonne;valeur\n1;2\n";
    attachThroughThePanel(view->attachmentButton(), writeFile("rapport.csv", report));
    // Both conditions are needed: the attachment has to be in the draft and its import has to be
    // over before the message is sent.
    ASSERT_TRUE(spinUntil([view] { return view->draft().attachments.size() == 1 && !view->importingAttachments(); }));
    // Puts the draft in the store before the send. Without this step expectDraftGone() could pass
    // simply because nothing had been saved yet.
    store->drafts().flush(id);
    ASSERT_TRUE(spinUntil([&] { return !store->drafts().busy(); }));

    ASSERT_TRUE(view->sendButton()->isEnabled());
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !sent.isEmpty(); }, 20000));
    // There is no wait between this and the previous check, so the composer must have asked to
    // close by the time the sent mail is seen.
    EXPECT_EQ(closed, 1);

    const QJsonObject message = received(sent.front());
    EXPECT_EQ(header(message, "To"), "bob@exemple.fr");
    EXPECT_EQ(header(message, "Subject"), "Le rapport");
    // A new message answers nothing, so it must not carry a header that would tie it to a
    // conversation.
    EXPECT_TRUE(header(message, "In-Reply-To").isEmpty());
    EXPECT_EQ(message["text"].toString().trimmed(), "Voici le rapport.");
    const QJsonArray attachments = message["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].toObject()["name"].toString(), "rapport.csv");
    // The parser hands attachment data over in base64. Comparing decoded bytes also catches a
    // changed line end in the CSV.
    EXPECT_EQ(QByteArray::fromBase64(attachments[0].toObject()["data"].toString().toLatin1()), report);
    expectDraftGone(id);
}

TEST_F(SendTest, AReplyInItsSheetStaysInTheConversation)
{
    ComposeView* view = compose(threaded(MailAction::reply), ComposeView::Presentation::sheet);
    // The sheet puts the focus in the message by itself. Waiting for that keeps a late focus
    // change from happening in the middle of the typing.
    ASSERT_TRUE(spinUntil([view] { return view->messageEditor()->hasFocus(); }));
    typeInto(view->messageEditor(), "Merci, a demain.");
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !sent.isEmpty(); }, 20000));

    const QJsonObject message = received(sent.front());
    EXPECT_EQ(header(message, "To"), "alice@exemple.fr");
    // The original has carol in Cc and bob in To, yet a plain reply goes to the sender alone.
    EXPECT_TRUE(header(message, "Cc").isEmpty());
    EXPECT_EQ(header(message, "In-Reply-To"), "<m1@exemple.fr>");
    EXPECT_TRUE(header(message, "References").contains("<m1@exemple.fr>"));
    // Only the end is compared, so the test leaves the reply prefix open.
    EXPECT_TRUE(header(message, "Subject").endsWith("Point du lundi"));
    EXPECT_EQ(message["text"].toString().trimmed(), "Merci, a demain.");
    EXPECT_EQ(gmail.threadOf(sent.front().id), std::optional<QString>("t1"));
    expectDraftGone(view->composition().id);
}

TEST_F(SendTest, AReplyToAllFromTheInlineReply)
{
    InlineReply::Actions actions;
    actions.onSent = [this](const SentMail& mail) { sent << mail; };
    auto* box = new InlineReply("t1", latest, *store, actions);
    host(box, {700, 400});
    // Read before the send, because the box takes a new draft identity afterwards and the old one
    // could no longer be asked for.
    const QUuid firstID = box->draftID();

    QList<QAction*> items = box->header()->optionActions();
    auto all = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->text() == "Répondre à tous"; });
    ASSERT_NE(all, items.end());
    (*all)->trigger();
    // The sender comes first, then the other To addresses without the account's own: Alice, moi
    // and bob give "alice, bob". Carol stays in Cc.
    EXPECT_EQ(box->editing().recipients, "alice@exemple.fr, bob@exemple.fr");
    EXPECT_EQ(box->editing().cc, std::optional<QString>("carol@exemple.fr"));
    // Merged once: a second use adds nothing.
    items = box->header()->optionActions();
    // `items` has been assigned anew, so the earlier iterator no longer belongs to it and the
    // action has to be searched for again.
    all = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->text() == "Répondre à tous"; });
    ASSERT_NE(all, items.end());
    (*all)->trigger();
    EXPECT_EQ(box->editing().recipients, "alice@exemple.fr, bob@exemple.fr");
    EXPECT_EQ(box->editing().cc, std::optional<QString>("carol@exemple.fr"));
    ASSERT_NE(box->header()->copyField(ReplyRecipients::Field::cc), nullptr);

    typeInto(box->editor(), "Parfait pour moi.");
    ASSERT_TRUE(box->sendButton()->isEnabled());
    QTest::mouseClick(box->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !sent.isEmpty(); }, 20000));

    const QJsonObject message = received(sent.front());
    EXPECT_EQ(header(message, "To"), "alice@exemple.fr, bob@exemple.fr");
    EXPECT_EQ(header(message, "Cc"), "carol@exemple.fr");
    EXPECT_EQ(header(message, "In-Reply-To"), "<m1@exemple.fr>");
    EXPECT_EQ(message["text"].toString().trimmed(), "Parfait pour moi.");
    expectDraftGone(firstID);
    // The box stays, empty, with a new draft identity aimed at the latest letter.
    EXPECT_TRUE(spinUntil([box] { return !box->sending(); }));
    EXPECT_NE(box->draftID(), firstID);
    EXPECT_FALSE(box->hasDraft());
    EXPECT_TRUE(box->editor()->toPlainText().isEmpty());
}

TEST_F(SendTest, AForwardCarriesTheOriginalWithItsAttachment)
{
    ComposeView* view = compose(threaded(MailAction::forward), ComposeView::Presentation::sidePeak);
    // attachmentButton() is null for this forward, so code that uses it has to allow for a
    // composer without one.
    EXPECT_EQ(view->attachmentButton(), nullptr);
    typeInto(view->recipientField()->editor(), "dave@exemple.fr");
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !sent.isEmpty(); }, 20000));

    const QJsonObject message = received(sent.front());
    EXPECT_EQ(header(message, "To"), "dave@exemple.fr");
    EXPECT_TRUE(header(message, "Subject").contains("Point du lundi"));
    // The original travels as a whole message inside the new one. Its Message-ID and attachment
    // are therefore looked up in the nested message, not among the attachments of the outer one.
    const QJsonArray nested = message["messages"].toArray();
    ASSERT_EQ(nested.size(), 1);
    const QJsonObject original = nested[0].toObject();
    EXPECT_EQ(header(original, "Message-ID"), "<m1@exemple.fr>");
    const QJsonArray files = original["attachments"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject()["name"].toString(), "plan.pdf");
    EXPECT_EQ(QByteArray::fromBase64(files[0].toObject()["data"].toString().toLatin1()), plan);
    expectDraftGone(view->composition().id);
}

TEST_F(SendTest, AFailedSendKeepsTheFieldsAndShowsTheError)
{
    // The second flag is the right to send. Withdrawing it on the server alone leaves the button
    // enabled, so the click starts a real send that Gmail then refuses.
    gmail.setScopes(true, false);
    ComposeView* view = compose(MailComposition{}, ComposeView::Presentation::compact);
    typeInto(view->recipientField()->editor(), "bob@exemple.fr");
    typeInto(view->messageEditor(), "Texte");
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([view] { return view->error().has_value(); }, 20000));
    EXPECT_FALSE(view->sending());
    EXPECT_EQ(closed, 0);
    // The draft still holds the typed text, so the user can try again without writing it anew.
    EXPECT_EQ(view->draft().note, "Texte");
    EXPECT_TRUE(view->deliveryTexts().contains(*view->error()));
}

TEST_F(SendTest, WhileSendingNothingClosesAndOneSendStarts)
{
    // One list for both callbacks, because two counters could not show which of them came first.
    std::vector<QString> order;
    ComposeView::Actions actions;
    actions.onSent = [&order](const SentMail&) { order.push_back("sent"); };
    actions.onClose = [&order] { order.push_back("close"); };
    auto* view = new ComposeView(MailComposition{}, *store, ComposeView::Presentation::compact, actions);
    host(view, {700, 500});
    typeInto(view->recipientField()->editor(), "bob@exemple.fr");
    // Without the closed gate the send could end before the second click, and the clicks below
    // would no longer meet a running send.
    auth->tokenGate.close();
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    // A direct call does not pass through the button, so send() itself has to ignore a second
    // start.
    view->send();
    ASSERT_TRUE(view->sending());
    EXPECT_FALSE(view->closeButton()->isEnabled());
    EXPECT_FALSE(view->recipientField()->isEnabled());
    // Escape, a dismissal request and cancel are three ways out of the composer. Each must do
    // nothing while the send runs, or the host would be asked to close too early.
    pressKey(view->messageEditor(), Qt::Key_Escape);
    view->requestDismissal();
    view->cancel();
    EXPECT_TRUE(order.empty());
    auth->tokenGate.release();
    ASSERT_TRUE(spinUntil([view] { return !view->sending(); }, 20000));
    // The host hears of the mail before it is asked to close, so it can still act on the sent mail
    // while the composer is there.
    EXPECT_EQ(order, (std::vector<QString>{"sent", "close"}));
    EXPECT_EQ(gmail.served("messages/send").size(), 1);
}

namespace {

// The composer and the inline reply seen through what a send changes in them.
struct Editor {
    // Becomes null when the widget is destroyed. The raw pointers below and the pointers captured
    // in the functions do not, so `widget` has to be checked before any of them is used.
    QPointer<QWidget> widget;
    ComposeSendButton* sendButton = nullptr;
    QPlainTextEdit* text = nullptr;
    std::function<bool()> sending;
    std::function<std::optional<QString>()> error;
};

enum class EditorKind { composer, inlineReply };

}  // namespace

// Gives both kinds of editor one shape, so the same steps and checks run on each. The gate, the
// mailbox and the host callbacks come from the base fixtures.
class SendStates : public SendTest {
protected:
    // Builds the editor with the host's `onSent` recording into `sent`, filled and ready to send.
    Editor make(EditorKind kind, const MailComposition& composition = MailComposition{})
    {
        Editor editor;
        if (kind == EditorKind::composer) {
            ComposeView::Actions actions;
            actions.onSent = [this](const SentMail& mail) { sent << mail; };
            actions.onClose = [this] { ++closed; };
            auto* view = new ComposeView(composition, *store, ComposeView::Presentation::compact, std::move(actions));
            host(view, {700, 500});
            // A composition that brings its own recipients keeps them. Only one without any gets
            // an address typed in, as the send button needs a recipient.
            if (view->draft().recipients.isEmpty())
                typeInto(view->recipientField()->editor(), "bob@exemple.fr");
            typeInto(view->messageEditor(), "Texte");
            editor = Editor{view, view->sendButton(), view->messageEditor(), [view] { return view->sending(); },
                            [view] { return view->error(); }};
        } else {
            InlineReply::Actions actions;
            actions.onSent = [this](const SentMail& mail) { sent << mail; };
            // The recipient comes from `latest`, so nothing is typed there, and the `composition`
            // argument plays no part in this branch.
            auto* box = new InlineReply("t1", latest, *store, std::move(actions));
            host(box, {700, 400});
            typeInto(box->editor(), "Texte");
            editor = Editor{box, box->sendButton(), box->editor(), [box] { return box->sending(); },
                            [box] { return box->error(); }};
        }
        return editor;
    }

    // What the user sees, kept beside the test program for a look.
    void save(const QString& name) const
    {
        const QString folder = QDir::currentPath() + "/screenshots";
        QDir().mkpath(folder);
        // Lets pending layout and paint events run first, so the picture shows the current state
        // and not the one before it.
        QApplication::processEvents();
        window->grab().save(folder + "/send-" + name + ".png");
    }

    // Presses send with the request held before it reaches Gmail.
    void sendHeld(const Editor& editor)
    {
        // The gate is closed before the click, and the wait ends once a request stands at it. The
        // caller then has a send that has begun but gone no further, and must release the gate for
        // it to end.
        auth->tokenGate.close();
        ASSERT_TRUE(editor.sendButton->isEnabled());
        QTest::mouseClick(editor.sendButton, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([this] { return auth->tokenGate.waiting > 0; }));
    }
};

TEST_F(SendStates, EachEditorGoesFromSendingToSentOrFailed)
{
    struct Case {
        const char* name;
        EditorKind kind;
        bool gmailAllowsSending;
    } cases[] = {
        {"composer, sent", EditorKind::composer, true},
        {"composer, refused", EditorKind::composer, false},
        {"inline reply, sent", EditorKind::inlineReply, true},
        {"inline reply, refused", EditorKind::inlineReply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four cases share one fixture, so what the previous case recorded is cleared before
        // the next one counts.
        sent.clear();
        closed = 0;
        gmail.setScopes(true, c.gmailAllowsSending);
        gmail.clearServed();
        Editor editor = make(c.kind);
        // Idle: the editor can be used and sent.
        EXPECT_FALSE(editor.sending());
        EXPECT_TRUE(editor.text->isEnabled());

        sendHeld(editor);
        // Sending: nothing to press or edit, and no second send.
        EXPECT_TRUE(editor.sending());
        EXPECT_FALSE(editor.sendButton->isEnabled());
        EXPECT_FALSE(editor.text->isEnabled());
        QTest::mouseClick(editor.sendButton, Qt::LeftButton);
        // The comma and its space are replaced first: "inline reply, sent" becomes "inline
        // reply-sent" and then "inline-reply-sent". The other way round, the comma would stay in
        // the file name.
        const QString picture = QString::fromUtf8(c.name).replace(", ", "-").replace(' ', '-');
        save(picture + "-sending");

        auth->tokenGate.release();
        // `widget` is tested first because `sending()` goes through a raw pointer that would
        // dangle if the editor had been destroyed.
        ASSERT_TRUE(spinUntil([&] { return !editor.widget || !editor.sending(); }, 20000));
        // A refused send counts as well, since the request did reach the server. The extra click
        // above added none.
        EXPECT_EQ(gmail.served("messages/send").size(), 1);
        if (c.gmailAllowsSending) {
            // Sent: the host heard it once; the composer asked to close, the box is empty again.
            ASSERT_EQ(sent.size(), 1);
            EXPECT_FALSE(gmail.rawSource(sent.front().id).isEmpty());
            EXPECT_EQ(closed, c.kind == EditorKind::composer ? 1 : 0);
            EXPECT_FALSE(editor.error());
            if (c.kind == EditorKind::inlineReply) {
                EXPECT_TRUE(editor.text->toPlainText().isEmpty());
            }
        } else {
            // Failed: the error shows, the text stays, and the editor can be used again.
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(editor.error(), MailSendError::permission().description());
            EXPECT_EQ(editor.text->toPlainText(), "Texte");
            EXPECT_TRUE(editor.text->isEnabled());
            save(picture + "-failed");
            // Sending needs the right back first.
            EXPECT_FALSE(editor.sendButton->isEnabled());
            // setScopes() changes what the server allows, while the store keeps its own note of
            // the refusal. Without this line the next case would start with a disabled send
            // button.
            store->setCanSend(true);
        }
        // Destroys this case's editor before the next one is hosted.
        window.reset();
    }
}

// The user leaves (another conversation, another composer) while the send is on its way: the
// send still reaches Gmail and the host still hears of it; the editor, gone, is left alone.
TEST_F(SendStates, AnEditorGoneBeforeItsSendEndsLeavesTheHostItsPart)
{
    for (const EditorKind kind : {EditorKind::composer, EditorKind::inlineReply}) {
        SCOPED_TRACE(kind == EditorKind::composer ? "composer" : "inline reply");
        sent.clear();
        closed = 0;
        gmail.clearServed();
        Editor editor = make(kind);
        sendHeld(editor);
        window.reset();
        // Makes sure the editor really is destroyed while the send waits, as the case would prove
        // nothing otherwise. From here on the other members of `editor` must not be touched.
        ASSERT_TRUE(editor.widget.isNull());

        auth->tokenGate.release();
        ASSERT_TRUE(spinUntil([&] { return !sent.isEmpty(); }, 20000));
        EXPECT_EQ(sent.size(), 1);
        EXPECT_EQ(gmail.served("messages/send").size(), 1);
        EXPECT_FALSE(gmail.rawSource(sent.front().id).isEmpty());
        // Closing is the composer's own part: with the composer gone, the host is not asked to
        // close whatever it shows now.
        EXPECT_EQ(closed, 0);
    }
}

// A composer built again for a composition whose send runs (the window changed its layout)
// shows the send, cannot start a second one, and closes when it ends.
TEST_F(SendStates, AComposerBuiltAgainDuringItsSendFollowsIt)
{
    Editor first = make(EditorKind::composer);
    auto* firstView = static_cast<ComposeView*>(first.widget.data());
    // A copy, because the view it comes from is destroyed with the window before the second
    // composer is built.
    const MailComposition composition = firstView->composition();
    // The draft has to be in the store by now, for the second composer is expected to find it and
    // resume it.
    store->drafts().flush(composition.id);
    ASSERT_TRUE(spinUntil([&] { return !store->drafts().busy(); }));
    sendHeld(first);
    window.reset();

    ComposeView::Actions actions;
    // A counter of its own tells which composer asked to close. No `onSent` is set here: the send
    // belongs to the first composer, whose callback still reports it.
    int secondClosed = 0;
    actions.onClose = [&secondClosed] { ++secondClosed; };
    auto* second = new ComposeView(composition, *store, ComposeView::Presentation::sidePeak, std::move(actions));
    host(second, {900, 700});
    EXPECT_TRUE(second->resumingDraft());
    EXPECT_TRUE(second->sending());
    EXPECT_FALSE(second->sendButton()->isEnabled());
    EXPECT_FALSE(second->closeButton()->isEnabled());
    second->send();

    auth->tokenGate.release();
    ASSERT_TRUE(spinUntil([&] { return !sent.isEmpty(); }, 20000));
    EXPECT_EQ(secondClosed, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(gmail.served("messages/send").size(), 1);
}
