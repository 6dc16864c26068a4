/*
 * Exercises the composer over a fixture store and a scripted local server: when it may send, how
 * it saves and resumes drafts, where focus lands, and what it draws. open() builds a view whose
 * callbacks only count or keep what they receive, so a test can check a hand-off after the view
 * has asked for it. Tests that open several views reset the window between them, which ends the
 * previous view. Where widget state cannot prove that text is visible, the tests grab an image and
 * measure its pixels against the background.
 */
#include "ComposeFixture.h"

#include "compose/ComposeAttachments.h"
#include "compose/ComposeSendButton.h"
#include "compose/ComposeView.h"
#include "compose/RecipientField.h"
#include "compose/ReplyRecipients.h"
#include "compose/SenderPhoto.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaFont.h"
#include "support/DrawnGlyphs.h"
#include "support/Ink.h"
#include "support/WindowKeys.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QAction>
#include <QPlainTextEdit>

using namespace veltrona;
using namespace veltrona::test;

class ComposeViewTest : public ComposeTest {
protected:
    // Filled by the callbacks that open() installs. They belong to the fixture and not to a view,
    // so a test that opens a second view has to reset them itself if it counts again.
    int closed = 0;
    int forwarded = 0;
    int authorizations = 0;
    int cancelledAuthorizations = 0;
    std::optional<MailComposition> forwardedComposition;
    QList<SentMail> sent;

    // The callbacks capture the fixture, so the view must not outlive it. The returned pointer is
    // good until window.reset(), because the view lives inside that window.
    ComposeView* open(MailComposition composition, ComposeView::Presentation presentation, QSize size = {700, 560})
    {
        ComposeView::Actions actions;
        actions.onClose = [this] { ++closed; };
        actions.onSent = [this](const SentMail& mail) { sent << mail; };
        actions.onForward = [this](const MailComposition& c) {
            ++forwarded;
            forwardedComposition = c;
        };
        actions.authorizeSending = [this] { ++authorizations; };
        actions.cancelAuthorization = [this] { ++cancelledAuthorizations; };
        auto* view = new ComposeView(std::move(composition), *store, presentation, std::move(actions));
        host(view, size);
        return view;
    }

    // With withEnvelope false the envelope stays unset, which is how a test gets a letter whose
    // headers are not known.
    Letter letter(bool withEnvelope = true) const
    {
        Letter result;
        result.id = "m1";
        result.sender = "Alice Martin <alice@exemple.fr>";
        result.text = "Bonjour";
        if (withEnvelope) {
            MailEnvelope envelope;
            envelope.subject = "Réunion";
            envelope.messageID = "<m1@exemple.fr>";
            envelope.references = {"<m1@exemple.fr>"};
            envelope.replyAddresses = {"alice@exemple.fr"};
            envelope.toAddresses = QStringList{"moi@exemple.fr", "bob@exemple.fr"};
            envelope.ccAddresses = QStringList{"carol@exemple.fr"};
            result.envelope = envelope;
        }
        return result;
    }

    MailComposition threaded(MailAction action, bool withEnvelope = true) const
    {
        MailComposition composition;
        const Letter l = letter(withEnvelope);
        // The thread holds an envelope in any case: a copy of the letter's, or an empty one when
        // the letter has none. The letter's own optional keeps the difference. Because it is a
        // copy, changing one later leaves the other as it was.
        composition.thread = MailComposition::Thread{"t1", action, l, l.envelope.value_or(MailEnvelope{})};
        return composition;
    }

    // Writes below the current working directory and replaces a picture of the same name, so names
    // have to differ between cases that should both be kept.
    void saveScreenshot(const QString& name) const
    {
        const QString folder = QDir::currentPath() + "/screenshots";
        QDir().mkpath(folder);
        window->grab().save(folder + "/" + name + ".png");
    }
};

// A new message needs only a recipient, and white space does not count as one. A reply also needs
// a note that is not blank, or an attachment. A forward may go out with an empty note, since it
// carries the letter. The button must agree with canSend() in each case.
TEST_F(ComposeViewTest, TheSendRule)
{
    openStore();
    OutgoingAttachment file{QUuid::createUuid(), "a.txt", "a"};
    struct Case {
        const char* label;
        MailAction action;
        bool newMessage;
        DraftFields fields;
        bool canSend;
    } cases[] = {
        {"new message with recipients only", MailAction::reply, true, {"bob@exemple.fr", {}, {}, "", "", {}}, true},
        {"recipients of spaces and line breaks", MailAction::reply, true, {" \n\t ", {}, {}, "Objet", "Texte", {}}, false},
        {"reply whose note is blank", MailAction::reply, false, {"alice@exemple.fr", {}, {}, "", " \n ", {}}, false},
        {"reply with an attachment and no note", MailAction::reply, false, {"alice@exemple.fr", {}, {}, "", "", {file}}, true},
        {"reply with a note", MailAction::reply, false, {"alice@exemple.fr", {}, {}, "", "Oui", {}}, true},
        {"forward with an empty note", MailAction::forward, false, {"bob@exemple.fr", {}, {}, "", "", {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new message has no thread, so the action given in its row of the table is ignored.
        ComposeView* view = open(c.newMessage ? MailComposition{} : threaded(c.action), ComposeView::Presentation::compact);
        view->edit(c.fields);
        EXPECT_EQ(view->canSend(), c.canSend);
        EXPECT_EQ(view->sendButton()->isEnabled(), c.canSend);
        window.reset();
    }
}

// Follows one draft through its states: typing puts the fields into the store at once and marks
// them pending, a flush clears the mark, an edit with equal fields leaves it clear, and closing
// flushes what is pending.
TEST_F(ComposeViewTest, AutosaveOnlyOnARealChangeAndFlushOnClose)
{
    openStore();
    ComposeView* view = open(MailComposition{}, ComposeView::Presentation::compact);
    const QUuid id = view->composition().id;
    DraftStore& drafts = store->drafts();
    typeInto(view->recipientField()->editor(), "bob@exemple.fr");
    EXPECT_TRUE(drafts.isPending(id));
    ASSERT_EQ(drafts.items().size(), 1);
    EXPECT_EQ(drafts.items().front().fields.recipients, "bob@exemple.fr");

    // Written: the same value again does not reach the store.
    drafts.flush(id);
    EXPECT_FALSE(drafts.isPending(id));
    // The first call passes back what draft() returns, the second a separate copy, so the
    // comparison has to be by value.
    view->edit(view->draft());
    DraftFields same = view->draft();
    view->edit(same);
    EXPECT_FALSE(drafts.isPending(id));

    typeInto(view->subjectField(), "Salut");
    EXPECT_TRUE(drafts.isPending(id));
    // Closing writes at once instead of waiting.
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(drafts.isPending(id));
    const QString path = drafts.directory() + "/" + DraftStore::fileName(id);
    // No longer pending does not yet mean on disk. The write is over once the store is not busy
    // and the file exists, so both are awaited.
    EXPECT_TRUE(spinUntil([&] { return !drafts.busy() && QFile::exists(path); }));
    EXPECT_EQ(drafts.items().front().fields.subject, "Salut");
}

TEST_F(ComposeViewTest, AResumedDraftPutsTheCaretAtTheEndOfTheMessage)
{
    openStore();
    MailComposition composition;
    DraftFields fields{"bob@exemple.fr", {}, {}, "Objet", "Première ligne\nDeuxième ligne", {}};
    // The draft is stored under the composition's id, and the view is opened with the same
    // composition, which is how it finds the text to resume.
    store->drafts().update(composition, fields);
    store->drafts().flush(composition.id);

    ComposeView* view = open(composition, ComposeView::Presentation::sidePeak);
    EXPECT_TRUE(view->resumingDraft());
    EXPECT_EQ(view->draft(), fields);
    ASSERT_TRUE(spinUntil([view] { return view->messageEditor()->hasFocus(); }));
    // The caret position counts UTF-16 units and a line break counts as one: 14 + 1 + 14 = 29 for
    // this note.
    EXPECT_EQ(view->messageEditor()->textCursor().position(), fields.note.size());
    EXPECT_FALSE(view->recipientField()->editor()->hasFocus());
}

// Focus goes to the first thing still to be filled in. A new message has no recipient yet, while
// the reply takes its recipients from the letter and only lacks a note.
TEST_F(ComposeViewTest, FocusOnOpening)
{
    openStore();
    struct Case {
        const char* label;
        MailComposition composition;
        bool editorFocused;
    } cases[] = {
        {"a new message focuses the recipients", MailComposition{}, false},
        {"a reply with recipients focuses the editor", threaded(MailAction::reply), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ComposeView* view = open(c.composition, ComposeView::Presentation::compact);
        if (c.editorFocused) {
            // Focus can arrive after the window is shown, so it is awaited and not read once.
            EXPECT_TRUE(spinUntil([view] { return view->messageEditor()->hasFocus(); }));
        } else {
            EXPECT_TRUE(spinUntil([view] { return view->recipientField()->editor()->hasFocus(); }));
        }
        window.reset();
    }
}

TEST_F(ComposeViewTest, EscapeFirstHidesSuggestionsThenCloses)
{
    seedBook({{"bob@exemple.fr", "Bob", std::nullopt}});
    openStore();
    ComposeView* view = open(MailComposition{}, ComposeView::Presentation::compact);
    QLineEdit* editor = view->recipientField()->editor();
    ASSERT_TRUE(spinUntil([editor] { return editor->hasFocus(); }));
    // "bo" matches the seeded contact Bob, so the list is open when the first Escape arrives.
    typeInto(editor, "bo");
    ASSERT_TRUE(view->recipientField()->suggestionList()->isVisible());
    pressKey(editor, Qt::Key_Escape);
    EXPECT_FALSE(view->recipientField()->suggestionList()->isVisible());
    // The first Escape must be used up by the list. If it also reached the composer, the message
    // would close while the user only meant to dismiss the suggestions.
    EXPECT_EQ(closed, 0);
    pressKey(editor, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([this] { return closed == 1; }));
}

TEST_F(ComposeViewTest, DemoModeShowsItsLineAndNeverSends)
{
    openStore(false);
    ComposeView* view = open(MailComposition{}, ComposeView::Presentation::compact);
    // A recipient and a note satisfy the send rule, so the mode alone is what keeps the button
    // disabled.
    typeInto(view->recipientField()->editor(), "bob@exemple.fr");
    typeInto(view->messageEditor(), "Bonjour");
    EXPECT_TRUE(view->deliveryTexts().contains("Mode démo · Envoi indisponible"));
    EXPECT_FALSE(view->sendButton()->isEnabled());
    // Tries both ways in: the click, which a disabled button ignores, and send() called directly,
    // which has to refuse by itself. The server's record then shows that no request went out.
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    view->send();
    EXPECT_FALSE(view->sending());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(gmail.served("messages/send").isEmpty());
    saveScreenshot("composer-demo");
}

TEST_F(ComposeViewTest, WithoutTheSendRightItOffersTheAuthorization)
{
    // The store is built by hand here because the account needs different rights from the one
    // openStore() gives. The account is set before the store starts.
    auth->stored = FakeAuthorization::account(gmail.address(), false, false);
    // Sends the client to the local server in place of the real service. The lambda captures the
    // fixture, which therefore has to outlive the store's use of it.
    Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
        return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
    };
    store = std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts", factory);
    waitFor(store->start());
    // Connected but unable to send is what sets this case apart from demo mode, where the view
    // shows another line and offers no authorization.
    ASSERT_TRUE(store->connected());
    ASSERT_FALSE(store->canSend());
    ComposeView* view = open(MailComposition{}, ComposeView::Presentation::compact);
    EXPECT_TRUE(view->deliveryTexts().contains("Autoriser l’envoi"));
    QTest::mouseClick(view->authorizeButton(), Qt::LeftButton);
    EXPECT_EQ(authorizations, 1);
}

TEST_F(ComposeViewTest, TheReplyHeaderForwardClosesAndHandsOverAForward)
{
    openStore();
    ComposeView* view = open(threaded(MailAction::reply), ComposeView::Presentation::sheet);
    typeInto(view->messageEditor(), "Texte");
    // The action is found by its visible title, so a changed label leaves nothing triggered and
    // the count below fails. The close callback only counts, which is why the view can still be
    // read afterwards.
    for (QAction* action : view->replyHeader()->optionActions())
        if (action->text() == "Transférer")
            action->trigger();
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(forwarded, 1);
    ASSERT_TRUE(forwardedComposition->thread);
    EXPECT_EQ(forwardedComposition->thread->action, MailAction::forward);
    EXPECT_EQ(forwardedComposition->thread->id, "t1");
    // The forward keeps the thread but gets an id of its own. Drafts are stored by id, so with the
    // reply's id it would overwrite the reply's draft.
    EXPECT_NE(forwardedComposition->id, view->composition().id);
    // The reply's draft was written before it closed.
    EXPECT_FALSE(store->drafts().isPending(view->composition().id));

    window.reset();
    // The counters still hold the first view's calls and would hide whether the second view made
    // any.
    closed = forwarded = 0;
    // Without an envelope nothing happens.
    view = open(threaded(MailAction::reply, false), ComposeView::Presentation::sheet);
    // Called directly, so the refusal is tested in the method itself and does not depend on what
    // the menu offers.
    view->forwardThread();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(forwarded, 0);
}

// The pictures are saved for looking at and are not compared with anything. What can fail here is
// the sheet's width and the editor's minimum height.
TEST_F(ComposeViewTest, PresentationsLookRight)
{
    openStore();
    struct Case {
        const char* name;
        MailComposition composition;
        ComposeView::Presentation presentation;
        QSize size;
    } cases[] = {
        {"composer-compact-new", MailComposition{}, ComposeView::Presentation::compact, {568, 400}},
        {"composer-sheet-reply", threaded(MailAction::reply), ComposeView::Presentation::sheet, {510, 520}},
        {"composer-sidepeak-forward", threaded(MailAction::forward), ComposeView::Presentation::sidePeak, {900, 700}},
    };
    for (bool dark : {false, true}) {
        applyAppearance(dark ? VeltronaAppearance::dark : VeltronaAppearance::light);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ComposeView* view = open(c.composition, c.presentation, c.size);
            if (c.presentation == ComposeView::Presentation::sheet) {
                EXPECT_EQ(view->width(), 510);
            }
            EXPECT_EQ(view->messageEditor()->minimumHeight(), view->editorMinimumHeight());
            saveScreenshot(QString(c.name) + (dark ? "-dark" : "-light"));
            window.reset();
        }
    }
    // The appearance outlasts the windows, so it is put back to light for the tests that follow.
    applyAppearance(VeltronaAppearance::light);
}

// The lines a reply or forward quotes from its letter show what the letter holds: overrides gone,
// markup as written, "->" and "0x1F" as their characters.
TEST_F(ComposeViewTest, QuotedLinesShowWhatTheLetterHolds)
{
    openStore();
    // U+202E and U+202D force a writing direction and U+202C ends it. Only these characters are
    // dropped and the letters keep their stored order: the second part of the first subject must
    // read "invoicegpj.exe", where the override would have shown "invoiceexe.jpg". The escape
    // takes exactly four hex digits, so the "e" after 202E belongs to the text.
    const struct {
        MailAction action;
        ComposeView::Presentation presentation;
        const char* sender;
        const char* subject;
        QStringList lines;
    } cases[] = {
        {MailAction::forward, ComposeView::Presentation::sidePeak, "Service \u202Eelbatpecca <svc@evil.example>",
         "Votre facture invoice\u202Egpj.exe",
         {"De : Service elbatpecca <svc@evil.example>", "Objet : Votre facture invoicegpj.exe"}},
        {MailAction::forward, ComposeView::Presentation::sidePeak, "Dev -> Ops <ops@exemple.fr>", "<b>0x1F</b>",
         {"De : Dev -> Ops <ops@exemple.fr>", "Objet : <b>0x1F</b>"}},
        {MailAction::reply, ComposeView::Presentation::sheet, "Alice <alice@exemple.fr>", "Réunion \u202Dlundi\u202C => mardi",
         {"Réunion lundi => mardi"}},
    };
    // QFontInfo tells which family was really found, while the font itself only tells which was
    // asked for. With another face the check of the drawn characters is skipped.
    const bool inter = QFontInfo(VeltronaFont::body()).family() == QStringLiteral("Inter");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        MailComposition composition = threaded(c.action);
        composition.thread->letter.sender = QString::fromUtf8(c.sender);
        // The subject is set on the thread's envelope, the copy that the quoted line is read from.
        // The letter's own envelope keeps the old subject.
        composition.thread->envelope.subject = QString::fromUtf8(c.subject);
        ComposeView* view = open(composition, c.presentation, {900, 700});
        for (const QString& line : c.lines) {
            QLabel* shown = nullptr;
            // Looks for a label with exactly this text, so an override left inside the line makes
            // the search come back empty.
            for (QLabel* label : view->findChildren<QLabel*>())
                if (label->text() == line)
                    shown = label;
            ASSERT_TRUE(shown) << line.toStdString();
            // With Qt's automatic format a label may take "<b>0x1F</b>" for markup and show bold
            // text without the tags.
            EXPECT_EQ(shown->textFormat(), Qt::PlainText);
            // Where the face would draw other characters ("->" as an arrow), it draws these.
            if (inter && !VeltronaFont::contextualForms(line).isEmpty()) {
                EXPECT_TRUE(drawsItsCharacters(line, shown->font())) << line.toStdString();
            }
        }
        window.reset();
    }
}

namespace {

// Status, type and body are set independently, so a case can send a valid picture with a 404, or
// plain text that claims to be a PNG.
ScriptedResponse pictureAnswer(int status, const QByteArray& contentType, QByteArray body)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", contentType);
    response.body = std::move(body);
    return response;
}

QByteArray pngOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

TEST_F(ComposeViewTest, TheSenderRowShowsTheAccountPictureOnlyOnceItHasLoaded)
{
    // The store's address goes to the picture; nothing answers on that loopback port.
    const QUrl stored(QStringLiteral("https://127.0.0.1:1/a/photo"));
    // The profile is set before the store opens, and its picture address reaches the store some
    // time later, hence the wait below.
    auth->profile = GoogleUserProfile{QStringLiteral("Moi"), stored.toString()};
    openStore();
    ASSERT_TRUE(spinUntil([this] { return store->accountPhotoURL().has_value(); }));
    ComposeView* view = open(MailComposition{}, ComposeView::Presentation::compact);
    SenderPhoto* photo = view->senderPhoto();
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->photoURL(), std::optional<QUrl>(stored));
    EXPECT_FALSE(photo->isVisible());

    // The loopback cases use a picture of their own beside a name, as the sender line has them:
    // the view binds its picture to the store's address again whenever it refreshes.
    QWidget line;
    // The row and its widgets have the local widget as their parent, so they go with it at the end
    // of the test and need no delete.
    auto* row = new QHBoxLayout(&line);
    auto* lone = new SenderPhoto(&line);
    auto* nameLabel = new QLabel(QStringLiteral("Moi"), &line);
    row->addWidget(lone, 0, Qt::AlignVCenter);
    row->addWidget(nameLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    line.resize(300, 40);
    line.show();
    // The loopback server speaks plain http.
    {
        // The spy has to exist before the address is set, because the signal can be sent during
        // that call. wait() only notices signals that come after it starts, so the spy's list is
        // checked first.
        QSignalSpy settled(lone, &SenderPhoto::photoSettled);
        // This fetcher accepts http only. The stored address is https, so it is refused by its
        // scheme.
        lone->setPhotoFetcher(AccountPhotoFetcher(&HttpSession::shared(), {QStringLiteral("http")}));
        lone->setPhotoURL(stored);
        // A refused address ends before the call returns.
        ASSERT_TRUE(!settled.isEmpty() || settled.wait(5000));
        EXPECT_FALSE(lone->isVisible());
    }
    // The order of the cases matters. The two failures follow a picture that did load, so they
    // also show that the old one is taken away, and the last case shows that a failure does not
    // block a later picture.
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool shown;
    } cases[] = {
        {"a picture", pictureAnswer(200, "image/png", pngOf(QSize(64, 48), Qt::red)), true},
        {"not found", pictureAnswer(404, "image/png", pngOf(QSize(64, 48), Qt::red)), false},
        {"not a picture", pictureAnswer(200, "image/png", "not a png"), false},
        {"another picture", pictureAnswer(200, "image/png", pngOf(QSize(40, 40), Qt::blue)), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own per case, /photo1 to /photo4, so that an answer cannot be taken for
        // that of another case.
        const QByteArray path = "/photo" + QByteArray::number(++n);
        server.enqueue("GET", path, c.response);
        QUrl url = server.url();
        url.setPath(QString::fromLatin1(path));
        QSignalSpy settled(lone, &SenderPhoto::photoSettled);
        lone->setPhotoURL(url);
        // While it loads nothing shows.
        EXPECT_FALSE(lone->isVisible());
        ASSERT_TRUE(!settled.isEmpty() || settled.wait(5000));
        EXPECT_EQ(lone->isVisible(), c.shown);
        ASSERT_EQ(lone->photo().has_value(), c.shown);
        if (c.shown) {
            // Sources of 64 by 48 and 40 by 40 both end as 20 by 20, so the size does not depend
            // on the picture or its proportions. The size is in logical units: on a screen with a
            // ratio of 2 that is 40 by 40 pixels.
            EXPECT_EQ(lone->photo()->deviceIndependentSize(), QSizeF(20, 20));
            // Showing the picture changes the row's layout, and the geometry is only right once
            // the pending events have run.
            QApplication::processEvents();
            EXPECT_EQ(lone->size(), QSize(20, 20));
            // Before the name, on its line.
            EXPECT_LT(lone->geometry().right(), nameLabel->geometry().left());
            EXPECT_NEAR(lone->geometry().center().y(), nameLabel->geometry().center().y(), 1);
        }
    }
    // Unlike the other screenshots, this one is taken only on request through the environment.
    if (qEnvironmentVariableIsSet("VELTRONA_SCREENSHOTS"))
        saveScreenshot("compose-sender-photo");

    // No address: nothing.
    photo->setPhotoURL(std::nullopt);
    EXPECT_FALSE(photo->isVisible());
}

namespace {

// How many pixels of `picture` inside `area` stand out from `background`.
qint64 inkIn(const QImage& picture, const QRect& area, QColor background)
{
    // A pixel counts when its grey level differs from the background's by more than 60, in either
    // direction, so the same test works for dark text on light and the reverse. On white, 255, a
    // grey of 194 counts and 195 does not, which leaves out the palest edges of the letters.
    qint64 ink = 0;
    // Clipped to the picture, because pixel() must not be asked for a point outside it.
    const QRect within = area.intersected(picture.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            ink += std::abs(qGray(picture.pixel(x, y)) - qGray(background.rgb())) > 60;
    return ink;
}

// The ink of `label`'s text drawn whole on one line, in its font and colours.
qint64 wholeTextInk(const QLabel* label, QColor background)
{
    const QFontMetrics metrics(label->font());
    // The width leaves 10 pixels on either side of the text, and two line heights leave room above
    // and below, so no stroke is lost at the edge.
    QImage line(metrics.horizontalAdvance(label->text()) + 20, 2 * metrics.lineSpacing(), QImage::Format_RGB32);
    line.fill(background);
    QPainter painter(&line);
    painter.setFont(label->font());
    // The label's own colour is needed, since how many edge pixels pass the threshold depends on
    // the contrast.
    painter.setPen(label->palette().color(label->foregroundRole()));
    painter.drawText(QPointF(10, metrics.ascent() + 4), label->text());
    painter.end();
    return inkIn(line, line.rect(), background);
}

}  // namespace

// A draft that cannot be written is said in the footer in full, however many lines the text
// takes and however long the path it names: the footer grows to hold it, and a path too long for
// a line breaks inside, in every presentation and appearance.
TEST_F(ComposeViewTest, ADraftFailureShowsWhole)
{
    openStore();
    // A file where the account's drafts folder should be: every write fails, naming the file.
    const QString folder = store->drafts().directory();
    // Creates only the parent folders. The last name has to stay free for the file that blocks it.
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* name;
        ComposeView::Presentation presentation;
        QSize size;
        bool fixedWidth = false;  // the window keeps its width: the composer narrows to fit
    } cases[] = {
        {"composer-draft-failure-compact", ComposeView::Presentation::compact, {568, 400}},
        // The card of a small window: the text runs to many lines.
        {"composer-draft-failure-compact-narrow", ComposeView::Presentation::compact, {440, 360}},
        {"composer-draft-failure-sheet", ComposeView::Presentation::sheet, {510, 520}},
        {"composer-draft-failure-sidepeak", ComposeView::Presentation::sidePeak, {900, 700}},
        // Footers narrower than the account folder's name, the path's longest part.
        {"composer-draft-failure-compact-fixed", ComposeView::Presentation::compact, {440, 400}, true},
        {"composer-draft-failure-sidepeak-narrow", ComposeView::Presentation::sidePeak, {440, 600}, true},
    };
    for (bool dark : {false, true}) {
        applyAppearance(dark ? VeltronaAppearance::dark : VeltronaAppearance::light);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ComposeView* view = open(MailComposition{}, c.presentation, c.size);
            if (c.fixedWidth)
                window->setFixedWidth(c.size.width());
            typeInto(view->messageEditor(), "Le texte reste dans la fenetre.");
            // Starts the write now, so the failure does not have to wait for the autosave.
            store->drafts().flushAll();
            // A failure may be known while the store is still working. Waiting for both makes sure
            // the message compared below is the final one.
            ASSERT_TRUE(spinUntil([&] { return store->drafts().failure() && !store->drafts().busy(); }));
            QLabel* text = view->failureLine()->textLabel();
            ASSERT_TRUE(spinUntil([&] { return text->isVisible() && !text->text().isEmpty(); }));
            // The condition is never true, so this just runs the event loop for a short while and
            // lets the footer take its new height before it is measured.
            spinUntil([] { return false; }, 50);
            EXPECT_EQ(text->text(), *store->drafts().failure());
            // Every line is drawn: the label is as tall as its text needs, and nothing of it lies
            // outside what its window shows.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
            // The visible region leaves out what parent widgets clip, so a label that reaches past
            // the window's edge gives a smaller rectangle than its own.
            EXPECT_EQ(text->visibleRegion().boundingRect(), text->rect());
            EXPECT_GE(text->heightForWidth(text->width()), 3 * text->fontMetrics().lineSpacing())
                << "the failure was meant to run to several lines";
            // The path (the account's folder is named by a long key) is wider than the footer; all
            // of its text is drawn, none cut at the label's edges.
            if (c.fixedWidth) {
                // The folder's name alone is wider than the label, so it can only be shown whole
                // if the line breaks inside the name.
                EXPECT_LT(text->width(), text->fontMetrics().horizontalAdvance(QFileInfo(folder).fileName()));
            }
            const QImage picture = window->grab().toImage();
            const QRect area(text->mapTo(window.get(), QPoint(0, 0)), text->size());
            // Taken from the label's own bottom right corner, so it follows the appearance. That
            // pixel has to be free of text.
            const QColor background = picture.pixelColor(area.right(), area.bottom());
            // Heights alone cannot show that the letters were painted, so the ink is compared with
            // that of the same text drawn uncut on one line. Wrapping moves the letters and the
            // counts need not match exactly: with 10,000 pixels for the whole text, more than
            // 9,000 must be found.
            EXPECT_GT(double(inkIn(picture, area, background)), 0.9 * double(wholeTextInk(text, background)))
                << "part of the text is not drawn";
            saveScreenshot(QString(c.name) + (dark ? "-dark" : "-light"));
            window.reset();
        }
    }
    // Back to light, as the last round of the loop leaves the dark appearance on.
    applyAppearance(VeltronaAppearance::light);
}

namespace {

// The first column where `widget`'s text stands out in `picture` of `root`, in `root`'s
// coordinates, over the background at the root's right edge on the same line.
std::optional<int> textStart(const QImage& picture, const QWidget* root, const QWidget* widget)
{
    // The widget's place is expressed in root's coordinates, so the picture has to be a grab of
    // that same root.
    const QRect area(widget->mapTo(root, QPoint(0, 0)), widget->size());
    // Sampled in the last column but one, at the middle of the widget's height, where nothing may
    // be drawn.
    const QColor background = picture.pixelColor(picture.width() - 2, area.center().y());
    // Empty when no ink is found, which the caller has to check before it uses the column.
    return firstInkColumn(picture, area, background);
}

}  // namespace

TEST_F(ComposeViewTest, TheFieldsLabelsShareOneFaceAndTheirTextsStartAtOneEdge)
{
    openStore();
    for (const auto presentation : {ComposeView::Presentation::compact, ComposeView::Presentation::sidePeak}) {
        SCOPED_TRACE(presentation == ComposeView::Presentation::compact ? "compact" : "side peak");
        ComposeView* view = open(MailComposition{}, presentation);
        // The texts begin with the same letter, each pair in one face at one size, so that their
        // first strokes stand at the same distance from where the text starts.
        typeInto(view->recipientField()->editor(), "mz@exemple.fr");
        typeInto(view->subjectField(), "Bonjour");
        typeInto(view->messageEditor(), "Bonjour");
        // Lets the typed text be laid out and painted before the grab.
        spinUntil([] { return false; }, 50);
        // Letters differ in the gap before their first stroke. The sender has to begin with "m"
        // like the typed recipient, otherwise the two columns could differ although the texts
        // start at one edge.
        ASSERT_EQ(view->senderName()->text().left(1), "m");
        const QImage picture = view->grab().toImage();
        const std::optional<int> sender = textStart(picture, view, view->senderName());
        const std::optional<int> recipients = textStart(picture, view, view->recipientField());
        const std::optional<int> subject = textStart(picture, view, view->subjectField());
        const std::optional<int> message = textStart(picture, view, view->messageEditor());
        ASSERT_TRUE(sender && recipients && subject && message);
        // Sender is compared with recipients and subject with message, but not one pair with the
        // other, because only the texts within a pair share face, size and first letter. One pixel
        // of difference is allowed.
        EXPECT_NEAR(*recipients, *sender, 1);
        EXPECT_NEAR(*subject, *message, 1);

        // The two labels are found by their exact text, so a changed wording stops the test at the
        // check below and not on a null pointer.
        QLabel* from = nullptr;
        QLabel* to = nullptr;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text() == "De")
                from = label;
            if (label->text() == "À")
                to = label;
        }
        ASSERT_TRUE(from && to);
        // Compares the fonts as resolved for display, so two different requests that end in the
        // same size and weight count as equal.
        EXPECT_EQ(QFontInfo(from->font()).pixelSize(), QFontInfo(to->font()).pixelSize());
        EXPECT_EQ(QFontInfo(from->font()).weight(), QFontInfo(to->font()).weight());
        window.reset();
    }
}
