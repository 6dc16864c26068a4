/*
 * Drives the whole inbox window against a fake mail account and checks how it opens, replaces,
 * closes and lays out its composer. Apart from the motion test, each test first calls
 * openAccount(), then asks the view for a composer. The draft held by the view is checked straight
 * after a request, whereas the composer widget is waited for with spinUntil() and fetched through
 * shownComposer(). The motion test opens no window and only compares the motions chosen for given
 * arguments.
 */
#include "app/WindowFixture.h"

#include "compose/ComposeSendButton.h"
#include "compose/ComposeView.h"
#include "compose/RecipientField.h"
#include "compose/ReplyRecipients.h"
#include "look/VeltronaAppearance.h"
#include "support/WindowKeys.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;

namespace {

class HostingTest : public WindowTest {
protected:
    // The message and the stored authorisation must be in place before open(), which starts the
    // window on them. It then waits for the mailbox screen and for the store to be connected and
    // idle, so the tests start from a settled state.
    void openAccount()
    {
        gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").to("moi@exemple.fr").subject("Point").text("Salut"));
        auth->stored = FakeAuthorization::account(gmail.address());
        open();
        ASSERT_TRUE(waitForScreen(Screen::mailbox));
        ASSERT_TRUE(spinUntil([this] { return store().connected() && !store().isLoading(); }));
    }

    // Searches at any depth and skips composers that exist but are not visible. Null means that
    // none is shown, which the tests poll for in both directions: until one appears and until the
    // last one is gone.
    ComposeView* shownComposer() const
    {
        for (ComposeView* composer : view().findChildren<ComposeView*>())
            if (composer->isVisible())
                return composer;
        return nullptr;
    }
};

}  // namespace

TEST_F(HostingTest, OneComposerAtATimeAndNoneOverTheSettings)
{
    openAccount();
    view().startNewMessage();
    ASSERT_TRUE(view().composerDraft());
    // Kept by value so that it can be compared after the next two requests, which must both leave
    // the open draft in place: a plain new message and an explicit composition.
    const QUuid first = view().composerDraft()->composition.id;
    ASSERT_TRUE(spinUntil([this] { return shownComposer() != nullptr; }));
    EXPECT_EQ(shownComposer()->presentation(), ComposeView::Presentation::compact);

    view().startNewMessage();
    view().presentComposer(MailComposition{});
    EXPECT_EQ(view().composerDraft()->composition.id, first);

    // The backdrop's request closes it.
    view().requestComposeDismissal();
    EXPECT_FALSE(view().composerDraft());

    // With the settings presented, a request for a new message must leave no draft behind. The
    // settings are closed again at the end.
    view().setAccountSettingsPresented(true);
    view().startNewMessage();
    EXPECT_FALSE(view().composerDraft());
    view().setAccountSettingsPresented(false);
}

TEST_F(HostingTest, AForwardFromTheComposerTakesItsPlaceWithTheSameOnSent)
{
    openAccount();
    // The reply needs a real letter from the store: its envelope is dereferenced below to fill the
    // thread.
    const QList<Letter> letters = test::waitFor(store().letters("t1"));
    ASSERT_FALSE(letters.isEmpty());
    MailComposition reply;
    reply.thread = MailComposition::Thread{"t1", MailAction::reply, letters.last(), *letters.last().envelope};
    // Counts calls of the callback given with the reply. Nothing is sent in this test: after the
    // switch to a forward, the draft's onSent is called by hand, and the count going from 0 to 1
    // shows that the forward carries the reply's callback.
    int sentCount = 0;
    view().presentComposer(reply, [&sentCount](const SentMail&) { ++sentCount; });
    ASSERT_TRUE(spinUntil([this] { return shownComposer() != nullptr; }));
    // The option is found by its displayed text. If none matched, nothing would be triggered, the
    // draft would remain a reply and the action check below would fail.
    for (QAction* action : shownComposer()->replyHeader()->optionActions())
        if (action->text() == "Transférer")
            action->trigger();
    ASSERT_TRUE(view().composerDraft());
    ASSERT_TRUE(view().composerDraft()->composition.thread);
    EXPECT_EQ(view().composerDraft()->composition.thread->action, MailAction::forward);
    view().composerDraft()->onSent(SentMail{"x", "t1"});
    EXPECT_EQ(sentCount, 1);
}

TEST_F(HostingTest, ASentNewMessageClosesTheCardAndRefreshesTheFolder)
{
    openAccount();
    view().startNewMessage();
    ASSERT_TRUE(spinUntil([this] { return shownComposer() != nullptr; }));
    ComposeView* composer = shownComposer();
    typeInto(composer->recipientField()->editor(), "bob@exemple.fr");
    typeInto(composer->messageEditor(), "Bonjour");
    // Forgets the requests made while the account was loading. Cleared just before the click, the
    // list can show both that exactly one send was made and that a reading request came after it.
    gmail.clearServed();
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !view().composerDraft(); }, 20000));
    ASSERT_EQ(gmail.served("messages/send").size(), 1);
    // The selected folder is read again after the send.
    EXPECT_TRUE(spinUntil([this] {
        // Any request other than the send itself or the profile counts as the folder being read
        // again.
        for (const ServedRequest& request : gmail.served())
            if (request.route != "messages/send" && request.route != "profile")
                return true;
        return false;
    }, 20000));
    saveScreenshot("hosting-after-send");
}

// The card's fields scroll only when they do not fit: one attachment shows no scroll bar in the
// full-height card, four do.
TEST_F(HostingTest, TheCardScrollsOnlyWhatDoesNotFit)
{
    openAccount();
    // The window size is the same in the three rows and only the number of attachments changes, so
    // the scroll bar depends on the content alone.
    struct Case {
        const char* label;
        QSize window;
        int attachments;
        bool scrolls;
    } cases[] = {
        {"nothing attached", {1100, 760}, 0, false},
        {"one attachment", {1100, 760}, 1, false},
        {"four attachments", {1100, 760}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        window->resize(c.window);
        view().startNewMessage();
        ASSERT_TRUE(spinUntil([this] { return shownComposer() != nullptr; }));
        ComposeView* composer = shownComposer();
        // The draft is read, extended and handed back whole, so the other fields keep their
        // values. With four attachments the names run from rapport-0.pdf to rapport-3.pdf.
        DraftFields fields = composer->draft();
        for (int i = 0; i < c.attachments; ++i)
            fields.attachments.append(OutgoingAttachment{QUuid::createUuid(), QString("rapport-%1.pdf").arg(i), "%PDF"});
        composer->edit(fields);
        auto* scroll = composer->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The condition is never true, so this simply lets the window work for 100 ms and the
        // layout settle before the scroll bar is looked at. The result is ignored on purpose.
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls)
            << "needs " << scroll->widget()->minimumSizeHint().height() << " in " << scroll->viewport()->height();
        if (!c.scrolls) {
            // Equal heights mean that the fields fill the visible area exactly, with nothing left
            // over to scroll.
            EXPECT_EQ(scroll->widget()->height(), scroll->viewport()->height());
            if (c.attachments == 1)
                saveScreenshot("composer-card-one-attachment");
        }
        view().requestComposeDismissal();
        // Waits for the widget itself to go, not just the draft. Otherwise shownComposer() could
        // hand the old composer to the next case.
        ASSERT_TRUE(spinUntil([this] { return shownComposer() == nullptr; }));
    }
}

TEST_F(HostingTest, TheComposerMotion)
{
    // Forces motion on whatever the desktop's own setting is, so the durations below are
    // predictable. With the override at true, the call that gave a motion at first must give none.
    setReduceMotionOverride(false);
    EXPECT_EQ(InboxView::composerMotion(MailDisplay::compact, true, true)->milliseconds,
              VeltronaMotion::composerIn().milliseconds);
    EXPECT_EQ(InboxView::composerMotion(MailDisplay::sidePeak, false, true)->milliseconds,
              VeltronaMotion::panelOut().milliseconds);
    EXPECT_FALSE(InboxView::composerMotion(MailDisplay::compact, true, false));
    setReduceMotionOverride(true);
    EXPECT_FALSE(InboxView::composerMotion(MailDisplay::compact, true, true));
    // The override is set through a free function and not held by the fixture, so it is cleared
    // here for the tests that follow.
    setReduceMotionOverride(std::nullopt);
}
