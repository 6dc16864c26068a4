// The reading pane over real stores: the demo mailbox and an account on the loopback Gmail server.
#include "compose/ComposeSendButton.h"
#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "compose/ReplyContact.h"
#include "compose/ReplyRecipients.h"
#include "letters/AttachmentPreviewWindow.h"
#include "letters/LetterBodyViews.h"
#include "list/ListHeader.h"
#include "look/MailboxCloseButton.h"
#include "look/RowActionButton.h"
#include "look/VeltronaIcon.h"
#include "model/JsonCoding.h"
#include "reading/LetterHeader.h"
#include "store/DemoMail.h"
#include "store/DomainLogo.h"

#include "ReadingFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <atomic>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Drives the reading pane through a test host over real stores, then checks both what the pane
// shows and which requests reached the loopback Gmail server. A test seeds messages, opens the
// store, looks up the conversation's row, shows it in a host and waits for its letters before
// acting. Gates on the token and the sign-in, scripted faults and a spent pacer hold or break
// requests so that the states in between can be observed. Counts are read after the pane has
// settled, otherwise a late extra request would go unnoticed. Some tests build a letter header
// alone, without a pane.
void addThread(GmailMailbox& gmail, const QString& thread, bool unread, int messages = 1)
{
    // Ids count from 0 while texts and days count from 1: the second message of "t1" is "t1m1",
    // says "message 2" and is dated mailDay(2). Ids derive from the thread's, so two threads in
    // one mailbox do not clash.
    for (int i = 0; i < messages; ++i) {
        QStringList labels{"INBOX"};
        if (unread)
            labels << "UNREAD";
        gmail.add(Mail(thread + QString("m%1").arg(i)).thread(thread).labels(labels)
                      .from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr").subject("Devis de la cuisine")
                      .text(QString("Bonjour, voici le message %1.").arg(i + 1)).date(mailDay(i + 1)));
    }
}

// Counts by path alone, so another label change on the same thread, such as marking it unread,
// would be counted too.
int markReads(const GmailMailbox& gmail, const QString& thread)
{
    return requestsFor(gmail, "threads/" + thread + "/modify");
}

}  // namespace

// The conversation that is already read is the control: the same steps must send no modification
// at all.
TEST(ReadingView, MarksAnUnreadConversationReadExactlyOnceAfterItsLettersAreShown)
{
    struct Case {
        const char* name;
        bool unread;
        int marks;
    } cases[] = {{"unread", true, 1}, {"already read", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and store for each case, so that the request counts start from zero.
        StoreFixture f;
        addThread(f.gmail, "t1", c.unread, 2);
        // true opens the store on the account of the loopback server; tests that pass false get
        // the demo mailbox.
        openStore(f, true);
        const std::optional<Conversation> conversation = row(*f.store, "t1");
        ASSERT_TRUE(conversation);
        PaneHost host(*f.store, *conversation);
        // The mark leaves only once both letters are on screen.
        bool shownWhenMarked = false;
        // The state of the pane is recorded at the moment the signal fires. Looking at it
        // afterwards would also pass if the mark had left first and the letters had come later.
        QObject::connect(host.view, &ReadingView::markedRead, [&] {
            shownWhenMarked = host.view->letterBlocks().size() == 2 && host.view->letterBlocks().first()->isVisible();
        });
        EXPECT_EQ(markReads(f.gmail, "t1"), 0);
        ASSERT_TRUE(host.waitForLetters(2));
        if (c.unread) {
            EXPECT_TRUE(spinUntil([&] { return row(*f.store, "t1") && !row(*f.store, "t1")->unread; }));
            EXPECT_TRUE(shownWhenMarked);
        }
        // The row turns read before the modification has to be over, so the store is left to
        // finish before it is refreshed and the requests are counted.
        spinUntil([&] { return !f.store->modifying(); });
        // Later changes of the store send nothing more.
        test::waitFor(f.store->refresh());
        // Gives a second mark the time to leave. Without this pause a count of one would only mean
        // that a repeat had not been sent yet.
        host.settle();
        EXPECT_EQ(markReads(f.gmail, "t1"), c.marks);
        EXPECT_FALSE(host.view->pendingRead());
    }
}

// The mark must be put off, not dropped: the letters are shown while the store refuses changes,
// and the pane has to send the mark by itself later.
TEST(ReadingView, AMarkReadWaitsUntilTheStoreAllowsChanges)
{
    StoreFixture f;
    addThread(f.gmail, "t1", true);
    openStore(f, true);
    // A sign-in running (asking for more rights) keeps the store from changing conversations.
    f.auth->connectGate.close();
    Cancellation signIn;
    // The sign-in stops at the closed gate, so connecting() stays true for as long as the test
    // needs. Its result is kept and collected once the gate is open.
    auto connecting = f.store->connect(std::nullopt, signIn);
    ASSERT_TRUE(f.store->connecting());
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(1));
    host.settle();
    EXPECT_TRUE(host.view->pendingRead());
    EXPECT_EQ(markReads(f.gmail, "t1"), 0);

    // Cancelled before the gate opens, so the sign-in resumes only to find itself cancelled and
    // the store keeps the account it had.
    signIn.cancel();
    f.auth->connectGate.release();
    // A cancelled sign-in may end by throwing. Only its end matters here, so the exception is
    // swallowed.
    try {
        test::waitFor(std::move(connecting));
    } catch (const std::exception&) {
    }
    // Nothing calls the pane between the end of the sign-in and this wait: it has to notice by
    // itself that changes are allowed again.
    EXPECT_TRUE(spinUntil([&] { return markReads(f.gmail, "t1") == 1; }));
    EXPECT_FALSE(host.view->pendingRead());
    host.settle();
    EXPECT_EQ(markReads(f.gmail, "t1"), 1);
}

// A conversation the demo does not know loads as an empty list and not as an error. Its unread
// flag must not leave a mark pending, since a mark waits for letters that will not come.
TEST(ReadingView, AnUnreadConversationWithoutLettersSaysSoAndSendsNoMark)
{
    StoreFixture f;
    openStore(f, false);
    Conversation unknown;
    unknown.id = "inconnue";
    unknown.subject = "Sans message";
    unknown.unread = true;
    PaneHost host(*f.store, unknown);
    // Zero letters here means loaded and found empty, which is what allows the empty label to be
    // checked right afterwards.
    ASSERT_TRUE(host.waitForLetters(0));
    EXPECT_TRUE(host.view->emptyLabel()->isVisible());
    EXPECT_EQ(host.view->emptyLabel()->text(), QString::fromUtf8("Aucun message dans cette conversation."));
    EXPECT_FALSE(host.view->pendingRead());
    EXPECT_FALSE(host.view->inlineReply());
    EXPECT_FALSE(host.view->forwardButton()->isEnabled());
}

// Both cases must show a notice and refresh the folder. Only a message that stayed in the thread
// may cost another load of the letters.
TEST(ReadingView, ASentReplyReloadsTheLettersOnlyWhenItStaysInTheConversation)
{
    struct Case {
        const char* name;
        bool sameThread;
        const char* notice;
        int letters;
    } cases[] = {
        {"reply in the conversation", true, "Message envoyé dans cette conversation.", 2},
        {"message in another conversation", false, "Gmail a envoyé le message dans une autre conversation.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        addThread(f.gmail, "t1", false);
        openStore(f, true);
        PaneHost host(*f.store, *row(*f.store, "t1"));
        ASSERT_TRUE(host.waitForLetters(1));
        const Letter letter = host.view->letters()->first();
        ASSERT_TRUE(letter.envelope);

        MailComposition composition;
        // A composition without a thread is a new message, which Gmail files under another thread
        // id. The ASSERT on sent.threadId checks that the case really got the thread it is about.
        if (c.sameThread)
            composition.thread = MailComposition::Thread{"t1", MailAction::reply, letter, *letter.envelope};
        const SentMail sent = test::waitFor(f.store->send(composition, "alice@atelier-durand.fr", "", "", QString("Bonjour"),
                                                          "Merci, c’est parfait.", {}));
        ASSERT_EQ(sent.threadId == "t1", c.sameThread);
        // Both counts are taken after the send and before didSend(), so that whatever is added to
        // them comes from the pane and not from the sending.
        const int loads = letterLoads(f.gmail, "t1");
        const int refreshes = f.gmail.served("history").size();

        // The message was sent straight through the store, so the pane knows nothing of it until
        // it is told here.
        host.view->didSend(sent);
        EXPECT_TRUE(host.view->sendNoticeLabel()->isVisible());
        EXPECT_EQ(host.view->sendNoticeLabel()->text(), QString::fromUtf8(c.notice));
        EXPECT_TRUE(spinUntil([&] { return int(f.gmail.served("history").size()) > refreshes; }));
        if (c.sameThread) {
            EXPECT_TRUE(host.waitForLetters(2));
        }
        spinUntil([&] { return !f.store->isLoading(); });
        host.settle();
        // Exactly one more load for a reply in the conversation and none for the other message.
        // Checking the count of letters alone would miss a useless reload.
        EXPECT_EQ(letterLoads(f.gmail, "t1"), loads + (c.sameThread ? 1 : 0));
        EXPECT_EQ(host.view->letterBlocks().size(), c.letters);
        // A reload keeps the forward button usable.
        EXPECT_TRUE(host.view->forwardButton()->isEnabled());
    }
}

// The reply's editor goes while its send is held (another reply replaces the sheet, the box is
// taken away): Gmail still gets the reply, and the pane still shows its notice and refreshes the
// folder.
// A letter from an internationalised host: its reply box names the sender and sends with the
// host in punycode. A local part in another script cannot be sent: the box says so in words.
TEST(ReadingView, RepliesToInternationalAddresses)
{
    // chipAddresses is the form shown to the user, in the host's own script; sentTo is the whole
    // header line expected in the message. The first two cases start from different spellings of
    // one host and must end up the same in both places.
    struct Case {
        const char* from;
        QStringList chipAddresses;
        const char* sentTo;  // none: refused
    } cases[] = {
        {"Пётр <petr@xn--e1afmkfd.xn--p1ai>", {"petr@пример.рф"}, "To: petr@xn--e1afmkfd.xn--p1ai\r\n"},
        {"Пётр <petr@пример.рф>", {"petr@пример.рф"}, "To: petr@xn--e1afmkfd.xn--p1ai\r\n"},
        {"Иван <иван@пример.рф>", {"иван@пример.рф"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        StoreFixture f;
        f.gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from(QString::fromUtf8(c.from)).to("moi@exemple.fr")
                        .subject("Привет").text("Здравствуйте").date(mailDay(1)));
        openStore(f, true);
        PaneHost host(*f.store, *row(*f.store, "t1"));
        ASSERT_TRUE(host.waitForLetters(1));
        InlineReply* reply = host.view->inlineReply();
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->header()->chip());
        EXPECT_EQ(reply->header()->chip()->addresses(), c.chipAddresses);
        reply->editor()->setPlainText(QStringLiteral("Спасибо"));
        ASSERT_TRUE(reply->sendButton()->isEnabled());
        QTest::mouseClick(reply->sendButton(), Qt::LeftButton);
        if (c.sentTo) {
            // Stops on an error as well as on a send, so a refusal fails at once and the next line
            // can print its words instead of the test running out its time.
            ASSERT_TRUE(spinUntil([&] { return f.gmail.served("messages/send").size() == 1 || reply->error(); }, 20000));
            ASSERT_FALSE(reply->error()) << reply->error()->toStdString();
            const QByteArray body = f.gmail.served("messages/send").first().body;
            // Cuts the "raw" value out of the JSON by position. In {"raw":"QUJD"} the key starts
            // at 1, the colon is at 6 and the opening quote at 7, so open is 8; the next quote is
            // at 12, and the four characters between decode to ABC. The URL-safe base64 alphabet
            // has no quote or backslash, so the first quote found does end the value.
            const qsizetype start = body.indexOf("\"raw\"");
            const qsizetype open = body.indexOf('"', body.indexOf(':', start)) + 1;
            const QByteArray sent = QByteArray::fromBase64(body.mid(open, body.indexOf('"', open) - open), QByteArray::Base64UrlEncoding);
            // The line break is part of the expected text, so the address must end the header: an
            // address that merely began the same way would not match.
            EXPECT_TRUE(sent.contains(c.sentTo)) << sent.left(200).toStdString();
        } else {
            ASSERT_TRUE(spinUntil([&] { return reply->error().has_value(); }, 20000));
            // The address stands between U+2068 and U+2069, which isolate its writing direction
            // from that of the sentence around it.
            EXPECT_EQ(*reply->error(), QString::fromUtf8("Impossible d’envoyer à « \u2068иван@пример.рф\u2069 » : les accents "
                                                         "et les lettres non latines avant le « @ » ne sont pas pris en charge."));
            // The refusal must come before the network: no send request may have reached the
            // server, not even one it rejected.
            EXPECT_TRUE(f.gmail.served("messages/send").isEmpty());
        }
        spinUntil([&] { return !f.store->isLoading(); });
        host.settle();
    }
}

// A send must outlive the widget that started it. Each turn holds a send at the token gate,
// destroys its editor, then lets the send finish and checks that the pane still reports it.
TEST(ReadingView, ASendWhoseEditorWentStillShowsItsNoticeAndRefreshesTheFolder)
{
    enum class Editor { sheet, inlineReply };
    for (const Editor editor : {Editor::sheet, Editor::inlineReply}) {
        SCOPED_TRACE(editor == Editor::sheet ? "reply sheet" : "inline reply");
        StoreFixture f;
        addThread(f.gmail, "t1", false);
        openStore(f, true);
        PaneHost host(*f.store, *row(*f.store, "t1"));
        ASSERT_TRUE(host.waitForLetters(1));
        const Letter letter = host.view->letters()->first();

        // A QPointer turns null when its widget is destroyed, which is how the test proves that
        // the editor has gone. The plain pointers below are not used after that point.
        QPointer<QWidget> gone;
        QPlainTextEdit* text = nullptr;
        ComposeSendButton* button = nullptr;
        if (editor == Editor::sheet) {
            host.view->compose(MailAction::reply, letter);
            ASSERT_TRUE(host.view->replySheet());
            ComposeView* composer = host.view->replySheet()->composer();
            gone = composer;
            text = composer->messageEditor();
            button = composer->sendButton();
        } else {
            ASSERT_TRUE(host.view->inlineReply());
            gone = host.view->inlineReply();
            text = host.view->inlineReply()->editor();
            button = host.view->inlineReply()->sendButton();
        }
        text->setPlainText(QStringLiteral("Merci, c’est parfait."));
        // Closed before the click, so the send stops while it waits for its token and the editor
        // can be removed in the middle of it.
        f.auth->tokenGate.close();
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits until the send has really reached the gate. Destroying the editor sooner could
        // test a click that had not yet started anything.
        ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }));

        if (editor == Editor::sheet) {
            // A new reply takes the sheet's place; the one being sent goes with its sheet.
            host.view->compose(MailAction::reply, letter);
            // The old composer is removed by a deferred delete, which a loop spinning inside a
            // test body does not necessarily deliver. Those events are therefore flushed by hand
            // at each check.
            EXPECT_TRUE(spinUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return gone.isNull();
            }));
        } else {
            delete gone.data();
        }
        ASSERT_TRUE(gone.isNull());
        const int refreshes = f.gmail.served("history").size();
        // The send is still held, so no notice may be shown yet. This makes sure that the one
        // found below comes from the finished send.
        EXPECT_FALSE(host.view->sendNotice());

        f.auth->tokenGate.release();
        ASSERT_TRUE(spinUntil([&] { return host.view->sendNotice().has_value(); }, 20000));
        EXPECT_EQ(host.view->sendNotice(), QString::fromUtf8("Message envoyé dans cette conversation."));
        EXPECT_TRUE(host.view->sendNoticeLabel()->isVisible());
        // One request and two messages in the thread: the reply was neither lost with its editor
        // nor sent a second time.
        EXPECT_EQ(f.gmail.served("messages/send").size(), 1);
        EXPECT_EQ(f.gmail.messageIds("t1").size(), 2);
        EXPECT_TRUE(spinUntil([&] { return int(f.gmail.served("history").size()) > refreshes; }));
        EXPECT_TRUE(host.waitForLetters(2));
        // The replacing sheet is another reply: it stays open.
        if (editor == Editor::sheet) {
            EXPECT_TRUE(host.view->replySheet());
        }
        spinUntil([&] { return !f.store->isLoading(); });
        host.settle();
    }
}

// The expected texts and attachment counts come from DemoMail itself, so a change to the demo
// letters does not call for one here, apart from the attachment checked by name.
TEST(ReadingView, ShowsTheLettersOfADemoConversationWithTheirAttachments)
{
    StoreFixture f;
    openStore(f, false);
    for (const QString id : {"demo-1", "demo-4"}) {
        SCOPED_TRACE(id.toStdString());
        const std::optional<Conversation> conversation = row(*f.store, id);
        ASSERT_TRUE(conversation);
        const QList<Letter> expected = DemoMail::letters().value(id);
        ASSERT_FALSE(expected.isEmpty());
        PaneHost host(*f.store, *conversation);
        ASSERT_TRUE(host.waitForLetters(expected.size()));
        EXPECT_EQ(host.view->subjectLabel()->text(), conversation->subject);
        EXPECT_FALSE(host.view->skeleton()->isVisible());
        const QList<LetterBlock*> blocks = host.view->letterBlocks();
        for (int i = 0; i < blocks.size(); ++i) {
            // In the inbox every letter shows its sender, the user's own too.
            EXPECT_FALSE(blocks[i]->header()->nameLabel()->text().startsWith(QString::fromUtf8("À ")));
            EXPECT_EQ(blocks[i]->body()->plainText() != nullptr, true);
            // The EXPECT above does not stop the test, so the pointer is tested again before it is
            // used: an HTML body then fails the check instead of crashing the run.
            if (blocks[i]->body()->plainText()) {
                EXPECT_EQ(blocks[i]->body()->plainText()->toPlainText(), expected[i].text);
            }
            EXPECT_EQ(blocks[i]->attachmentButtons().size(), expected[i].attachments.size());
            // The demo offers no reply menu.
            EXPECT_EQ(blocks[i]->header()->makeContextMenu(&host.window), nullptr);
        }
        if (id == "demo-4") {
            // value(0) gives a null pointer when the list is empty, so a missing button fails the
            // ASSERT below instead of reading past the end.
            AttachmentButton* button = blocks[0]->attachmentButtons().value(0);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->filename(), "Recette du pain.txt");
            // The file name set apart from the sentence's own words.
            EXPECT_EQ(button->toolTip(), QString::fromUtf8("Ouvrir \u2068Recette du pain.txt\u2069 avec Coup d’œil"));
            EXPECT_TRUE(button->isEnabled());
        }
        EXPECT_TRUE(host.view->inlineReply());
    }
}

// The first letter has only text and an attachment, the second only HTML. One conversation thus
// covers both kinds of body, as well as a block with attachment buttons and one without.
TEST(ReadingView, ShowsTheLettersOfALoopbackConversationWithTheirAttachments)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr")
                    .subject("Devis").text("Voici le devis.").attach("devis.pdf", "application/pdf", "%PDF-1.4 test")
                    .date(mailDay(3)));
    f.gmail.add(Mail("m2").thread("t1").from("Bruno <bruno@atelier-durand.fr>").to("moi@exemple.fr").subject("Re: Devis")
                    .html("<p>Merci <b>Alice</b>.</p>").date(mailDay(4)));
    openStore(f, true);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(2));
    const QList<LetterBlock*> blocks = host.view->letterBlocks();
    EXPECT_EQ(blocks[0]->header()->nameLabel()->text(), "Alice Martin");
    EXPECT_EQ(blocks[0]->header()->nameLabel()->toolTip(), "alice@atelier-durand.fr");
    // The expected text comes from the function tested on its own in DateTextsInFrench. What is
    // checked here is that the label is given the letter's own date, in the system's time zone.
    EXPECT_EQ(blocks[0]->header()->dateLabel()->text(),
              LetterHeader::dateText(mailDay(3), QDateTime::currentDateTime(), QTimeZone::systemTimeZone()));
    ASSERT_EQ(blocks[0]->attachmentButtons().size(), 1);
    EXPECT_EQ(blocks[0]->attachmentButtons()[0]->filename(), "devis.pdf");
    EXPECT_TRUE(blocks[0]->body()->plainText());
    EXPECT_TRUE(blocks[1]->body()->htmlView());
    EXPECT_TRUE(blocks[1]->attachmentButtons().isEmpty());
    // Connected: the header's menu answers or forwards the letter.
    std::unique_ptr<QMenu> menu(blocks[1]->header()->makeContextMenu(&host.window));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("Répondre"));
    EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf8("Transférer"));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    // The last letter has an envelope: it can be forwarded from the toolbar.
    EXPECT_TRUE(host.view->forwardButton()->isEnabled());
    // The height is known only once the web page has been laid out, so this shows that the HTML
    // letter was really rendered and not merely given a view.
    EXPECT_TRUE(spinUntil([&] { return blocks[1]->body()->htmlView()->pageHeight().has_value(); }, 20000));
}

// Follows the staged copy of an attachment through both ways it can go: the preview is closed, or
// the pane is destroyed while the preview is still open.
TEST(ReadingView, AnAttachmentIsStagedShownAndRemovedWhenThePreviewCloses)
{
    StoreFixture f;
    openStore(f, false);
    // Held by pointer so that the pane can be destroyed in the middle of the test, while the store
    // lives on.
    auto host = std::make_unique<PaneHost>(*f.store, *row(*f.store, "demo-4"));
    ASSERT_TRUE(host->waitForLetters(1));
    LetterBlock* block = host->view->letterBlocks().first();
    AttachmentButton* button = block->attachmentButtons().first();

    // Returns the staged file's path, or an empty string if there is none, which the callers
    // assert on. It uses EXPECT throughout because ASSERT cannot be used in a function that
    // returns a value.
    auto openPreview = [&]() -> QString {
        QTest::mouseClick(button, Qt::LeftButton);
        // Asked: every attachment button waits, the spinner turns beside this one.
        EXPECT_TRUE(host->view->attachmentRequest() || host->view->previewFile());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(spinUntil([&] {
            AttachmentPreviewWindow* preview = host->view->previewWindow();
            return preview && preview->kind() == AttachmentPreviewWindow::Kind::text && preview->isVisible();
        }));
        EXPECT_FALSE(host->view->attachmentRequest());
        EXPECT_FALSE(block->spinner(0)->isVisible());
        // The request is over and the spinner gone, yet the button stays disabled: it is freed
        // only when the preview closes.
        EXPECT_FALSE(button->isEnabled());
        return host->view->previewFile().value_or(QString());
    };

    const QString staged = openPreview();
    ASSERT_FALSE(staged.isEmpty());
    const QFileInfo file(staged);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.fileName(), "Recette du pain.txt");
    // The copy sits in a folder of its own directly under the temporary directory, in the form
    // veltrona-…/Recette du pain.txt. The separate folder lets the file keep its real name without
    // clashing with another copy.
    EXPECT_TRUE(file.dir().dirName().startsWith("veltrona-"));
    EXPECT_EQ(QFileInfo(file.dir().absolutePath()).dir().absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(host->view->previewWindow()->text().contains("farine"));

    host->view->previewWindow()->close();
    EXPECT_TRUE(spinUntil([&] { return !host->view->previewFile(); }));
    // File and folder are checked separately, since removing the copy alone would leave an empty
    // folder behind after each preview.
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(file.absolutePath()));
    EXPECT_TRUE(button->isEnabled());

    // A pane that goes while its preview is open takes the staged copy with it.
    const QString again = openPreview();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_NE(again, staged);
    EXPECT_TRUE(QFileInfo::exists(again));
    // The next lines check without spinning the event loop, so the pane has to remove the copy
    // while it is being destroyed and not in a later event.
    host.reset();
    EXPECT_FALSE(QFileInfo::exists(again));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(again).absolutePath()));
}

// After a failed download the pane must be usable again: no request left, no preview file, and the
// attachment buttons enabled.
TEST(ReadingView, AFailedAttachmentShowsTheAlertAndFreesTheButtons)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@atelier-durand.fr>").subject("Photos").text("Ci-joint.")
                    .attach("photo.jpg", "image/jpeg", QByteArray(4000, 'x')).attach("plan.txt", "text/plain", "plan")
                    .date(mailDay(1)));
    openStore(f, true);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(1));
    const QList<AttachmentButton*> buttons = host.view->letterBlocks().first()->attachmentButtons();
    ASSERT_EQ(buttons.size(), 2);
    // Armed once the letters are there. They were loaded through the thread, so only the fetch of
    // the attachment meets this fault.
    f.gmail.fail("messages/*", Fault::httpStatus(404, "notFound"), -1);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // One download at a time: both buttons wait, only the asked one spins.
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_TRUE(host.view->letterBlocks().first()->spinner(0)->isVisible());
    EXPECT_FALSE(host.view->letterBlocks().first()->spinner(1)->isVisible());
    ASSERT_TRUE(spinUntil([&] { return host.view->attachmentAlert() != nullptr; }));
    QMessageBox* alert = host.view->attachmentAlert();
    EXPECT_EQ(alert->text(), QString::fromUtf8("Impossible d’ouvrir la pièce jointe"));
    ASSERT_TRUE(host.view->attachmentError());
    // The alert's title is fixed; the reason below it is the text kept in attachmentError(), which
    // accepting the alert clears.
    EXPECT_EQ(alert->informativeText(), *host.view->attachmentError());
    EXPECT_FALSE(host.view->attachmentError()->isEmpty());
    EXPECT_FALSE(host.view->attachmentRequest());
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_FALSE(host.view->previewFile());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), "OK");
    alert->buttons().first()->click();
    EXPECT_TRUE(spinUntil([&] { return !host.view->attachmentError(); }));
}

// Covers a first load that fails: the error and its button replace the placeholder, and a retry
// goes through the placeholder again before the letters.
TEST(ReadingView, AFailedLoadShowsTheErrorAndRetries)
{
    StoreFixture f;
    addThread(f.gmail, "t1", false);
    openStore(f, true);
    // Set for a single answer, and after the store has opened: the pane's first load gets the 404
    // and the retry gets the letters.
    f.gmail.fail("threads/t1", Fault::httpStatus(404, "notFound"), 1);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(spinUntil([&] { return host.view->error().has_value(); }));
    EXPECT_TRUE(host.view->errorLabel()->isVisible());
    EXPECT_EQ(host.view->errorLabel()->text(), *host.view->error());
    EXPECT_FALSE(host.view->error()->isEmpty());
    EXPECT_TRUE(host.view->retryButton()->isVisible());
    EXPECT_EQ(host.view->retryButton()->text(), QString::fromUtf8("Réessayer"));
    EXPECT_FALSE(host.view->skeleton()->isVisible());

    QTest::mouseClick(host.view->retryButton(), Qt::LeftButton);
    // attempt() counts the retries, so the first click takes it from 0 to 1. This and the checks
    // below are made before the event loop runs again, and so see the pane as it is while
    // reloading.
    EXPECT_EQ(host.view->attempt(), 1);
    // The first load never succeeded: the placeholder stands in again.
    EXPECT_TRUE(host.view->skeleton()->isVisible());
    EXPECT_FALSE(host.view->errorLabel()->isVisible());
    ASSERT_TRUE(host.waitForLetters(1));
    EXPECT_FALSE(host.view->error());
}

TEST(ReadingView, ToolbarNavigatesClosesAndChangesTheConversation)
{
    StoreFixture f;
    addThread(f.gmail, "t1", true);
    openStore(f, true);
    // previous and next are the ids on either side of the conversation, none at an end of the
    // list. "t0" and "t2" are not in the mailbox: the pane only hands the id to its host, which
    // records it in opened.
    struct Case {
        const char* name;
        bool sidePeak;
        std::optional<QString> previous, next;
    } cases[] = {
        {"compact at the top of the list", false, std::nullopt, QString("t2")},
        {"side peak at the bottom of the list", true, QString("t0"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneHost host(*f.store, *row(*f.store, "t1"), c.sidePeak, c.previous, c.next);
        EXPECT_EQ(host.view->previousButton()->isEnabled(), c.previous.has_value());
        EXPECT_EQ(host.view->nextButton()->isEnabled(), c.next.has_value());
        EXPECT_EQ(host.view->previousButton()->toolTip(), QString::fromUtf8("Conversation précédente"));
        EXPECT_EQ(host.view->nextButton()->toolTip(), QString::fromUtf8("Conversation suivante"));
        EXPECT_EQ(host.view->closeButton()->inSidePeak(), c.sidePeak);
        // Each case has exactly one neighbour, so the click goes to the enabled button and a
        // single id must have been reported.
        QTest::mouseClick(c.previous ? host.view->previousButton() : host.view->nextButton(), Qt::LeftButton);
        EXPECT_EQ(host.opened, QStringList{*(c.previous ? c.previous : c.next)});
        // The close key: Escape in the side peak, Ctrl+[ on a compact page.
        QApplication::setActiveWindow(&host.window);
        // Keyboard shortcuts act only in the active window, which a test platform may not set by
        // itself. The window is therefore activated and the pane given the focus before a key is
        // sent.
        host.view->setFocus();
        if (c.sidePeak)
            QTest::keyClick(&host.window, Qt::Key_Escape);
        else
            QTest::keyClick(&host.window, Qt::Key_BracketLeft, Qt::ControlModifier);
        EXPECT_EQ(host.closed, 1);
        QTest::mouseClick(host.view->closeButton(), Qt::LeftButton);
        // The host only counts the calls and keeps its pane, so one pane can be closed twice: once
        // by key, then once by button.
        EXPECT_EQ(host.closed, 2);
        // In the side peak the toolbar sits above the scrolling content.
        EXPECT_EQ(host.view->scrollArea()->isAncestorOf(host.view->toolbar()), !c.sidePeak);
    }
    // The read-state button follows the conversation and sends the change.
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(1));
    // The conversation was seeded unread, so a pane marks it read by itself. That change has to be
    // over before the button is used, or the two would overlap.
    ASSERT_TRUE(spinUntil([&] { return !row(*f.store, "t1")->unread && !f.store->modifying(); }));
    // The pane shows the conversation it was given. The test plays its owner and hands it the
    // updated row after each change; without this the tooltip would be checked against the old
    // state.
    host.view->setConversation(*row(*f.store, "t1"));
    // The tooltip names what a click would do, not the present state: a read conversation offers
    // to be marked unread.
    EXPECT_EQ(host.view->readStateButton()->toolTip(), QString::fromUtf8("Marquer comme non lu"));
    EXPECT_TRUE(host.view->archiveButton()->isVisible());
    QTest::mouseClick(host.view->readStateButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return row(*f.store, "t1")->unread && !f.store->modifying(); }));
    host.view->setConversation(*row(*f.store, "t1"));
    EXPECT_EQ(host.view->readStateButton()->toolTip(), QString::fromUtf8("Marquer comme lu"));
    QTest::mouseClick(host.view->archiveButton(), Qt::LeftButton);
    // Once archived, the conversation leaves the inbox, so looking up its row finds nothing.
    EXPECT_TRUE(spinUntil([&] { return !row(*f.store, "t1"); }));
}

// A reply belongs to the pane, which opens its own sheet; a forward is handed to the window,
// together with a callback that brings the result of the send back to the pane.
TEST(ReadingView, RepliesOpenInASheetThatStaysWhileASignInRunsAndForwardsGoToTheWindow)
{
    StoreFixture f;
    addThread(f.gmail, "t1", false);
    openStore(f, true);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(1));
    const Letter letter = host.view->letters()->first();

    host.view->compose(MailAction::reply, letter);
    ReplySheet* sheet = host.view->replySheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(spinUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(sheet->composer());
    EXPECT_EQ(sheet->composer()->presentation(), ComposeView::Presentation::sheet);
    ASSERT_TRUE(host.view->replyDraft() && host.view->replyDraft()->thread);
    EXPECT_EQ(host.view->replyDraft()->thread->id, "t1");
    EXPECT_EQ(host.view->replyDraft()->thread->action, MailAction::reply);
    EXPECT_FALSE(host.view->replyDraft()->isFeedback);

    // While a sign-in runs the sheet does not go.
    f.auth->connectGate.close();
    Cancellation signIn;
    auto connecting = f.store->connect(std::nullopt, signIn);
    // Both ways out are tried, the key and close(), because each can reach the sheet by a
    // different path. The pause after them leaves time for a closing that should not happen.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    host.settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(host.view->replyDraft());
    signIn.cancel();
    f.auth->connectGate.release();
    try {
        test::waitFor(std::move(connecting));
    } catch (const std::exception&) {
    }
    // Taken while the sheet still exists. Once Escape has been accepted, sheet may point to a
    // destroyed window and must not be used again.
    const QPointer<ComposeView> composer = sheet->composer();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !host.view->replySheet() && !host.view->replyDraft(); }));
    // The sheet's composer goes with it.
    EXPECT_TRUE(spinUntil([&] {
        // The composer goes by a deferred delete, flushed by hand because spinning inside a test
        // does not necessarily deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return composer.isNull();
    }));

    // A forward goes to the window's composer; its send reaches the pane.
    QTest::mouseClick(host.view->forwardButton(), Qt::LeftButton);
    ASSERT_EQ(host.presented.size(), 1);
    ASSERT_TRUE(host.presented[0].thread);
    EXPECT_EQ(host.presented[0].thread->action, MailAction::forward);
    EXPECT_EQ(host.presented[0].thread->letter.id, letter.id);
    // Calls the window's callback by hand, as if the forward had been sent. Its thread id,
    // "autre", is not the pane's "t1", so the notice speaks of another conversation.
    host.presentedOnSent[0](SentMail{"m-new", "autre"});
    EXPECT_EQ(host.view->sendNotice(), QString::fromUtf8("Gmail a envoyé le message dans une autre conversation."));

    // A letter without an envelope is neither answered nor forwarded.
    Letter bare = letter;
    // Only the envelope is removed, so the refusals below can come from nothing else. The forward
    // would have added to presented, and the reply would have opened a sheet.
    bare.envelope.reset();
    host.view->compose(MailAction::forward, bare);
    host.view->compose(MailAction::reply, bare);
    EXPECT_EQ(host.presented.size(), 1);
    EXPECT_FALSE(host.view->replySheet());
}

// The year is not written merely because it differs from the current one: 31 December 2025, 350
// days back, carries it, while 10 January 2027, 25 days ahead, does not. Hours and minutes keep
// two digits, as in 08:05.
TEST(LetterHeader, DateTextsInFrench)
{
    const QTimeZone utc = QTimeZone::utc();
    // The present moment and the time zone are passed in, so the expected texts depend neither on
    // the day of the run nor on the machine's settings.
    const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), utc);
    struct Case {
        QDateTime date;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(14, 7), utc), "5 mars à 14:07"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 30), utc), "31 décembre 2025 à 23:30"},
        {QDateTime(QDate(2027, 1, 10), QTime(8, 5), utc), "10 janvier à 08:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LetterHeader::dateText(c.date, now, utc), QString::fromUtf8(c.text));
}

// A letter by the user shows its recipient in the sent folder and its sender in the inbox and the
// archive. The second letter covers a missing sender and a missing date.
TEST(LetterHeader, SentMailShowsItsRecipientsInTheSentFolderAndInSearchResults)
{
    StoreFixture f;
    openStore(f, true);
    Letter mine;
    mine.id = "x";
    mine.sender = "Moi <moi@exemple.fr>";
    mine.sentTo = "bob@atelier-durand.fr";
    Letter nobody;
    nobody.id = "y";
    nobody.sender = "";

    LetterHeader header(mine, *f.store, QString(), nullptr);
    LetterHeader unknown(nobody, *f.store, QString(), nullptr);
    EXPECT_EQ(header.nameLabel()->text(), "Moi");
    EXPECT_EQ(header.nameLabel()->toolTip(), "moi@exemple.fr");
    f.store->select(MailFolder::sent);
    // This header stands alone, with no pane to keep it up to date, so the test asks for a refresh
    // after each change of folder. HeadersFollowTheFolderAndTheSearch covers the same change
    // inside a pane.
    header.refresh();
    EXPECT_EQ(header.nameLabel()->text(), QString::fromUtf8("À bob@atelier-durand.fr"));
    // The tooltip held the sender's address. It must be emptied when the label names a recipient,
    // or the two would contradict each other.
    EXPECT_TRUE(header.nameLabel()->toolTip().isEmpty());
    f.store->select(MailFolder::archived);
    header.refresh();
    EXPECT_EQ(header.nameLabel()->text(), "Moi");
    EXPECT_EQ(unknown.nameLabel()->text(), QString::fromUtf8("Expéditeur inconnu"));
    EXPECT_TRUE(unknown.dateLabel()->isHidden());
    // No key saved: no logo and no room kept for one.
    EXPECT_TRUE(header.logoLabel()->isHidden());
    // Selecting folders has started loads. They are left to finish before the store and its server
    // are destroyed.
    spinUntil([&] { return !f.store->isLoading(); });
}

// The header is not shown and so asks for no logo itself. The test fetches it through the same
// service, in the place of another view, and the header must then display it.
TEST(LetterHeader, ShowsALogoOnceAnotherViewHasFetchedIt)
{
    TestServer logoServer;
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The handler captures its own copy of the PNG bytes, so it does not depend on the test's
    // buffer when a request comes in.
    logoServer.setHandler([png](const RecordedRequest&) {
        ScriptedResponse response;
        response.headers = {{"Content-Type", "image/png"}};
        response.body = png;
        return std::optional<ScriptedResponse>(response);
    });
    DomainLogoService logos(logoServer.url());
    // Built on the prefix the service itself declares, so the key has the form the service expects
    // without that form being copied here.
    const QString key = DomainLogoService::publishableKeyPrefix() + "essai";

    StoreFixture f;
    openStore(f, false);
    Letter letter;
    letter.id = "l";
    letter.sender = "Alice <alice@atelier-durand.fr>";
    LetterHeader header(letter, *f.store, key, &logos);
    EXPECT_TRUE(header.logoLabel()->isHidden());
    // A header not on screen asks for nothing.
    EXPECT_TRUE(logoServer.requests().isEmpty());
    const std::optional<QUrl> url = logos.imageURL("atelier-durand.fr", key);
    ASSERT_TRUE(url);
    // Nothing refreshes the header after this line: it has to learn from the service that the logo
    // has arrived.
    ASSERT_TRUE(test::waitFor(logos.image(*url)));
    EXPECT_FALSE(header.logoLabel()->isHidden());
    // The server's picture is 48 pixels wide and high; the label keeps its own size of 20 whatever
    // it receives.
    EXPECT_EQ(header.logoLabel()->size(), QSize(20, 20));
}

// The name shown in a header depends on the list around the pane, so it must change while the
// letters stay open and without loading them again.
TEST(ReadingView, HeadersFollowTheFolderAndTheSearch)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@atelier-durand.fr>").to("moi@exemple.fr")
                    .subject("Devis").text("Voici.").date(mailDay(1)));
    // Carries both SENT and INBOX, so it is a letter by the user that can be read from the inbox
    // and from the sent folder.
    f.gmail.add(Mail("m2").thread("t1").labels({"SENT", "INBOX"}).from("Moi <moi@exemple.fr>")
                    .to("alice@atelier-durand.fr").subject("Re: Devis").text("Merci.").date(mailDay(2)));
    openStore(f, true);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(2));
    // The same label is kept through every change below. That holds only if the pane updates its
    // headers in place; rebuilding the letters would leave this pointer dangling.
    QLabel* mine = host.view->letterBlocks()[1]->header()->nameLabel();
    ASSERT_TRUE(host.view->letters()->at(1).sentTo);
    EXPECT_EQ(mine->text(), "Moi");
    // Checked straight after select(), without spinning: the header follows the folder at once and
    // does not wait for the folder's list to load.
    f.store->select(MailFolder::sent);
    EXPECT_EQ(mine->text(), QString::fromUtf8("À ") + *host.view->letters()->at(1).sentTo);
    f.store->select(MailFolder::inbox);
    EXPECT_EQ(mine->text(), "Moi");
    f.store->search("Devis");
    // Unlike a folder change, search results come later, so the name is read only when the store
    // says it is showing them.
    EXPECT_TRUE(spinUntil([&] { return f.store->showsSearchResults(); }));
    EXPECT_TRUE(mine->text().startsWith(QString::fromUtf8("À ")));
    spinUntil([&] { return !f.store->searching() && !f.store->isLoading(); });
}

// The web view covers the letter and takes the wheel events itself, so they have to be passed on
// for the pane to scroll.
TEST(ReadingView, AWheelOverATallLetterScrollsThePane)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@atelier-durand.fr>").subject("Long")
                    .html("<div style=\"height:2400px\">Très long</div>").date(mailDay(1)));
    openStore(f, true);
    // The host is made small, 640 by 480, so that a letter 2400 pixels tall goes far beyond it.
    PaneHost host(*f.store, *row(*f.store, "t1"), false, std::nullopt, std::nullopt, {}, {640, 480});
    ASSERT_TRUE(host.waitForLetters(1));
    HTMLLetterView* letter = host.view->letterBlocks().first()->body()->htmlView();
    ASSERT_TRUE(letter);
    QScrollBar* bar = host.view->scrollArea()->verticalScrollBar();
    // The letter alone leaves at least 2400 - 480 = 1920 pixels to scroll, and what stands around
    // it brings the range above 2000. Waiting for that makes sure the pane has taken in the
    // letter's full height before the wheel turns.
    ASSERT_TRUE(spinUntil([&] { return letter->pageHeight() && bar->maximum() > 2000; }, 20000));
    // The web widget passes its input to an inner widget, found as its focus proxy. The event is
    // sent there, where a real wheel would arrive.
    QWidget* target = letter->webWidget()->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPointF local(100, 100);
    // Three notches of 120 each. The negative angle turns the wheel towards the user, which
    // scrolls down and moves the bar away from 0.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * 3), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    EXPECT_GT(bar->value(), 0);
}

// The letters held back by the request pacer: after a second the pane says why and for how long;
// the words go when the letters come. A pane left while its letters wait fetches nothing.
TEST(ReadingView, AWaitInThePacerIsSaidUntilTheLettersComeAndEndsWithThePane)
{
    // Two conversations: "t1" is waited for to the end, while the pane of "t2" is destroyed during
    // its wait.
    StoreFixture f;
    addThread(f.gmail, "t1", false);
    addThread(f.gmail, "t2", false);
    openStore(f, true);
    // A minute spent by a charge that leaves it in two seconds and a half.
    std::atomic<double> shift{-57.5};
    // The pacer reads its time through shift. The whole budget of 100 is spent at 57.5 seconds in
    // the past, then shift goes back to 0: of the 60 seconds the charge counts, 60 - 57.5 = 2.5
    // are left. shift is atomic so that the clock can be read from another thread.
    GmailRequestPacer spent(100, 0, 60.0, std::nullopt, [&shift] { return json::referenceNow() + shift; });
    ASSERT_EQ(spent.admitOnce(100, GmailRequestPacer::Priority::High), 0);
    shift = 0;
    // Put in place only after the mailbox has opened, so that its opening is not held back. The
    // served requests are then cleared, and the counts at the end cover the panes alone.
    f.pacerInUse = &spent;
    f.gmail.clearServed();

    auto left = std::make_unique<PaneHost>(*f.store, *row(*f.store, "t2"));
    PaneHost host(*f.store, *row(*f.store, "t1"));
    // The store knows of the wait before the pane speaks of it. The label must still be hidden
    // here, so that a short wait does not make words flash on the screen.
    ASSERT_TRUE(spinUntil([&] { return f.store->letterWait("t1") && f.store->letterWait("t2"); }));
    EXPECT_FALSE(host.view->waitLabel()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return host.view->waitLabel()->isVisible(); }, 5000));
    EXPECT_TRUE(host.view->waitLabel()->text().startsWith(QString::fromUtf8("Gmail limite le nombre de requêtes : encore ")));
    EXPECT_TRUE(host.view->skeleton()->isVisible());
    {
        // A pane made for a conversation already waiting says so from its first frame.
        PaneHost again(*f.store, *row(*f.store, "t1"));
        EXPECT_TRUE(again.view->waitLabel()->isVisible());
    }
    // Destroying the pane must end its wait in the store too, well before the pacer would have let
    // the request go.
    left.reset();
    EXPECT_TRUE(spinUntil([&] { return !f.store->letterWait("t2"); }));

    ASSERT_TRUE(host.waitForLetters(1, 20000));
    EXPECT_FALSE(host.view->waitLabel()->isVisible());
    EXPECT_FALSE(f.store->letterWait("t1"));
    host.settle();
    // One load of "t1" although two panes were opened on it while it waited, and none of "t2". The
    // pause before leaves time for a request that should have been dropped to show itself.
    EXPECT_EQ(letterLoads(f.gmail, "t1"), 1);
    EXPECT_EQ(letterLoads(f.gmail, "t2"), 0);
}
