// Opening, closing and walking through conversations in the real window, and its reading page.
#include "app/WindowFixture.h"
#include "compose/ComposeSendButton.h"
#include "compose/InlineReply.h"
#include "list/ListHeader.h"
#include "look/MailboxCloseButton.h"
#include "look/VeltronaAppearance.h"
#include "reading/ReadingPage.h"
#include "reading/ReadingView.h"
#include "support/WindowKeys.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// A connected window over inbox conversations t0 (newest) to t4; t0, t2 and t3 unread.
class NavigationTest : public WindowTest {
protected:
    void start()
    {
        const bool unread[] = {true, false, true, true, false};
        for (int i = 0; i < 5; ++i) {
            QStringList labels{"INBOX"};
            if (unread[i])
                labels << "UNREAD";
            gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).labels(labels)
                          .from("Alice <alice@atelier-durand.fr>").subject(QString("Sujet %1").arg(i))
                          .date(QDateTime(QDate(2026, 1, 10 - i), QTime(12, 0), QTimeZone::utc())));
        }
        auth->stored = FakeAuthorization::account(gmail.address());
        ASSERT_TRUE(openMailbox(5));
    }

    static void settle() { spinUntil([] { return false; }, 50); }
};

using Neighbors = std::pair<std::optional<QString>, std::optional<QString>>;

Neighbors pair(const InboxView::Neighbors& n)
{
    return {n.previous, n.next};
}

}  // namespace

TEST_F(NavigationTest, NeighboursInTheVisibleListKeepConversationsReadFromTheUnreadList)
{
    start();
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* name;
        std::function<void(InboxView&)> prepare;
        QString id;
        Neighbors expected;
    } cases[] = {
        {"inbox, first", [](InboxView&) {}, "t0", {none, QString("t1")}},
        {"inbox, middle", [](InboxView&) {}, "t2", {QString("t1"), QString("t3")}},
        {"inbox, last", [](InboxView&) {}, "t4", {QString("t3"), none}},
        {"not in the list", [](InboxView&) {}, "absent", {none, none}},
        {"unread list skips read ones", [](InboxView& v) { v.selectDestination(MailboxDestination::unread); }, "t2",
         {QString("t0"), QString("t3")}},
        {"unread list keeps one opened from it",
         [](InboxView& v) {
             v.selectDestination(MailboxDestination::unread);
             v.openConversation("t1");
         },
         "t2", {QString("t1"), QString("t3")}},
        {"a read one not opened from it has no neighbours there",
         [](InboxView& v) { v.selectDestination(MailboxDestination::unread); }, "t4", {none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view().selectDestination(MailboxDestination::inbox);
        c.prepare(view());
        ASSERT_TRUE(spinUntil([&] { return !store().isLoading(); }));
        EXPECT_EQ(pair(view().conversationNeighbors(c.id)), c.expected);
    }
}

TEST_F(NavigationTest, TheArrowKeysWalkTheListAndAreRefusedWhileAComposerIsOpen)
{
    start();
    struct Case {
        const char* name;
        QStringList path;
        bool composer;
        MailboxNavigationDirection direction;
        bool consumed;
        QStringList after;
    } cases[] = {
        {"nothing open", {}, false, MailboxNavigationDirection::next, false, {}},
        {"next", {"t1"}, false, MailboxNavigationDirection::next, true, {"t2"}},
        {"previous", {"t1"}, false, MailboxNavigationDirection::previous, true, {"t0"}},
        {"previous at the top", {"t0"}, false, MailboxNavigationDirection::previous, true, {"t0"}},
        {"next at the bottom", {"t4"}, false, MailboxNavigationDirection::next, true, {"t4"}},
        {"composer open", {"t1"}, true, MailboxNavigationDirection::next, false, {"t1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view().closeComposer();
        view().closeConversation();
        for (const QString& id : c.path)
            view().openConversation(id);
        if (c.composer)
            view().presentComposer(MailComposition{});
        EXPECT_EQ(view().navigateConversation(c.direction), c.consumed);
        EXPECT_EQ(view().path(), c.after);
    }
}

TEST_F(NavigationTest, ReadingAConversationOfTheUnreadListKeepsTheReadersPlace)
{
    start();
    view().selectDestination(MailboxDestination::unread);
    view().openConversation("t2");
    store().modify("t2", ConversationAction::markRead);
    ASSERT_TRUE(spinUntil([&] { return !store().modifying() && !store().conversations()[2].unread; }));
    // t2 left the unread rows; the key still finds what followed it, and what preceded it.
    EXPECT_TRUE(view().navigateConversation(MailboxNavigationDirection::next));
    EXPECT_EQ(view().path(), QStringList{"t3"});
    EXPECT_TRUE(view().navigateConversation(MailboxNavigationDirection::previous));
    EXPECT_EQ(view().path(), QStringList{"t2"});
}

TEST_F(NavigationTest, ThePanelMovesOnlyAfterAMouseClick)
{
    start();
    setReduceMotionOverride(false);
    QPushButton opener("Ouvrir");
    QPushButton closer("Fermer");
    QString target = "t1";
    QObject::connect(&opener, &QPushButton::clicked, [&] { view().openConversation(target); });
    QObject::connect(&closer, &QPushButton::clicked, [&] { view().closeConversation(); });
    for (QPushButton* button : {&opener, &closer}) {
        button->setAttribute(Qt::WA_ShowWithoutActivating);
        button->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button));
    }
    enum class Input { mouse, key };
    auto use = [](QPushButton& button, Input input) {
        if (input == Input::mouse)
            QTest::mouseClick(&button, Qt::LeftButton);
        else
            QTest::keyClick(&button, Qt::Key_Space);
    };
    struct Case {
        const char* name;
        MailDisplay mode;
        bool open;  // a conversation is open before
        bool opening;
        Input input;
        std::optional<int> motion;  // the expected curve's length, none for no motion
    } cases[] = {
        {"side peak, click opens the panel", MailDisplay::sidePeak, false, true, Input::mouse,
         VeltronaMotion::panelIn().milliseconds},
        {"side peak, key opens the panel at once", MailDisplay::sidePeak, false, true, Input::key, std::nullopt},
        {"side peak, click swaps the content in place", MailDisplay::sidePeak, true, true, Input::mouse, std::nullopt},
        {"side peak, click closes the panel", MailDisplay::sidePeak, true, false, Input::mouse,
         VeltronaMotion::panelOut().milliseconds},
        {"side peak, key closes the panel at once", MailDisplay::sidePeak, true, false, Input::key, std::nullopt},
        {"compact, click pushes the page", MailDisplay::compact, false, true, Input::mouse, std::nullopt},
        {"compact, click pops the page", MailDisplay::compact, true, false, Input::mouse, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view().setDisplayMode(c.mode);
        view().closeConversation();
        if (c.open)
            view().openConversation("t0");
        target = "t1";
        use(c.opening ? opener : closer, c.input);
        EXPECT_EQ(view().path(), c.opening ? QStringList{"t1"} : QStringList{});
        ASSERT_EQ(view().pathMotion().has_value(), c.motion.has_value());
        if (c.motion) {
            EXPECT_EQ(view().pathMotion()->milliseconds, *c.motion);
        }
    }
    // With reduced motion nothing moves, also after a click.
    setReduceMotionOverride(true);
    view().setDisplayMode(MailDisplay::sidePeak);
    view().closeConversation();
    use(opener, Input::mouse);
    EXPECT_FALSE(view().pathMotion());
    setReduceMotionOverride(std::nullopt);
}

TEST_F(NavigationTest, TheReadingPageShowsTheNoticesAndFollowsTheStore)
{
    start();
    view().openConversation("t2");
    std::unique_ptr<QWidget> widget(view().readingPage(*view().openedConversation(), false, nullptr));
    auto* page = qobject_cast<ReadingPage*>(widget.get());
    ASSERT_TRUE(page);
    page->resize(800, 600);
    page->setAttribute(Qt::WA_ShowWithoutActivating);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    EXPECT_FALSE(page->notices()->isVisible());
    EXPECT_EQ(page->readingView()->previousButton()->isEnabled(), true);

    // A session warning shows the block; so does an account notice, which comes first.
    store().setSessionNotice(QString("Session expirée bientôt."));
    EXPECT_TRUE(page->notices()->isVisible());
    EXPECT_EQ(page->notices()->texts(), QStringList{"Session expirée bientôt."});
    store().setAccountNotice(QString("Gmail refuse la modification."));
    EXPECT_EQ(page->notices()->texts(), (QStringList{"Gmail refuse la modification.", "Session expirée bientôt."}));
    store().setAccountNotice(std::nullopt);
    store().setSessionNotice(std::nullopt);
    EXPECT_FALSE(page->notices()->isVisible());

    // The letters mark the conversation read: the row's new value reaches the pane, and the
    // spinner of the change shows in the bottom trailing corner while it runs.
    ASSERT_TRUE(spinUntil([&] { return store().modifying() || !view().openedConversation()->unread; }));
    if (store().modifying()) {
        EXPECT_TRUE(page->modificationProgress()->isVisible());
        const QRect spot = page->modificationProgress()->geometry();
        EXPECT_EQ(spot.right(), page->width() - 12 - 1);
        EXPECT_EQ(spot.bottom(), page->height() - 12 - 1);
    }
    ASSERT_TRUE(spinUntil([&] { return !store().modifying() && !view().openedConversation()->unread; }));
    EXPECT_FALSE(page->modificationProgress()->isVisible());
    EXPECT_FALSE(page->readingView()->conversation().unread);
    EXPECT_EQ(page->readingView()->readStateButton()->toolTip(), QString::fromUtf8("Marquer comme non lu"));

    // The pane's close button closes the conversation.
    QTest::mouseClick(page->readingView()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(view().path().isEmpty());
}

TEST_F(NavigationTest, TheSearchKeyIsRefusedWhileAComposerIsOpen)
{
    start();
    view().openConversation("t1");
    view().presentComposer(MailComposition{});
    EXPECT_FALSE(view().searchShortcut());
    EXPECT_EQ(view().path(), QStringList{"t1"});
    view().closeComposer();
    EXPECT_TRUE(view().searchShortcut());
    EXPECT_TRUE(view().path().isEmpty());
}

// The user opens another conversation while a reply from the inline box is on its way: the reply
// reaches Gmail and the folder is refreshed, though the box and its pane are gone.
TEST_F(NavigationTest, AReplyStillSendingWhenAnotherConversationOpensRefreshesTheFolder)
{
    start();
    view().openConversation("t1");
    InlineReply* box = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        auto* screen = qobject_cast<MailboxScreen*>(view().currentScreen());
        QWidget* page = screen ? screen->compactPage() : nullptr;
        box = page ? page->findChild<InlineReply*>() : nullptr;
        return box && box->isVisible();
    }, 10000));
    const QPointer<InlineReply> first(box);
    box->editor()->setPlainText(QStringLiteral("Je reviens vers toi."));
    auth->tokenGate.close();
    ASSERT_TRUE(box->sendButton()->isEnabled());
    QTest::mouseClick(box->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return auth->tokenGate.waiting > 0; }));

    // A read one: marking an unread one read would hold the refresh back while it runs.
    view().openConversation("t4");
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    const int refreshes = gmail.served("history").size();
    auth->tokenGate.release();
    ASSERT_TRUE(spinUntil([&] { return gmail.messageIds("t1").size() == 2; }, 20000));
    EXPECT_EQ(gmail.served("messages/send").size(), 1);
    EXPECT_TRUE(spinUntil([&] { return int(gmail.served("history").size()) > refreshes; }, 10000));
    EXPECT_EQ(view().path(), QStringList{"t4"});
    spinUntil([&] { return !store().isLoading(); });
    settle();
}

namespace {

// A connected window over thirty inbox conversations w00 (newest) to w29, all unread.
class WalkTest : public WindowTest {
protected:
    static constexpr int count = 30;
    static QString id(int i) { return QString("w%1").arg(i, 2, 10, QChar('0')); }

    void start()
    {
        for (int i = 0; i < count; ++i)
            gmail.add(Mail(QString("m%1").arg(i)).thread(id(i)).labels({"INBOX", "UNREAD"})
                          .from("Alice <alice@atelier-durand.fr>").subject(QString("Sujet %1").arg(i)).text("Bonjour")
                          .date(QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-60 * i)));
        auth->stored = FakeAuthorization::account(gmail.address());
        ASSERT_TRUE(openMailbox(count));
    }

    ReadingView* shownPane(const QString& conversation) const
    {
        for (ReadingView* pane : window->findChildren<ReadingView*>())
            if (pane->isVisible() && pane->conversation().id == conversation)
                return pane;
        return nullptr;
    }
    bool unread(const QString& conversation) const
    {
        const ConversationList& list = const_cast<WalkTest*>(this)->store().shownList();
        const qsizetype row = list.indexOf(conversation);
        return row >= 0 && list.at(row).unread;
    }
    // The full-thread reads and the label changes Gmail received, by conversation.
    QStringList fetched() const
    {
        QStringList ids;
        for (const ServedRequest& request : gmail.served("threads/*"))
            if (request.queryValue("format") == "full")
                ids.push_back(request.route.section('/', 1, 1));
        return ids;
    }
    QStringList modified() const
    {
        QStringList ids;
        for (const ServedRequest& request : gmail.served("threads/*/modify"))
            ids.push_back(request.route.section('/', 1, 1));
        return ids;
    }
};

}  // namespace

// The reader walks the list with the arrow key at key-repeat speed: the conversations passed over
// are neither fetched nor marked read; the one stopped on is, once.
TEST_F(WalkTest, OnlyTheConversationStoppedOnIsFetchedAndMarkedRead)
{
    start();
    // A loaded machine can stretch the gap between two keys past a fifth of a second; what is
    // checked is that rows left before the settle time are not fetched, whatever that time is.
    const std::chrono::milliseconds settle = ReadingView::settleTime;
    ReadingView::settleTime = std::chrono::milliseconds{1500};
    const auto restore = qScopeGuard([&] { ReadingView::settleTime = settle; });
    for (MailDisplay mode : {MailDisplay::compact, MailDisplay::sidePeak}) {
        SCOPED_TRACE(mode == MailDisplay::compact ? "compact" : "side peak");
        view().closeConversation();
        view().setDisplayMode(mode);
        // Each layout walks rows of its own, all unread.
        const int first = mode == MailDisplay::compact ? 0 : count / 2;
        const int last = first + count / 2 - 1;
        view().openConversationFromList(id(first));
        ASSERT_TRUE(spinUntil([&] { return !unread(id(first)) && !store().modifying(); }, 20000));
        gmail.clearServed();

        // A key every 40 ms; a row counts as passed over when the next key came well within the
        // time a reader is given to settle (a busy machine may stretch a gap).
        QList<qint64> pressed;
        QElapsedTimer clock;
        clock.start();
        for (int i = first; i < last; ++i) {
            // Taken before the key: the row it opens starts its settle time during the press, which a
            // loaded machine may stretch, so only the time from press to press bounds the stay.
            pressed.push_back(clock.elapsed());
            pressKey(window.get(), Qt::Key_Down);
            spinUntil([] { return false; }, 40);
        }
        ASSERT_EQ(view().path(), QStringList{id(last)});
        ASSERT_TRUE(spinUntil([&] { return shownPane(id(last)) && shownPane(id(last))->letters(); }, 20000));
        ASSERT_TRUE(spinUntil([&] { return !unread(id(last)) && !store().modifying(); }, 20000));

        QStringList passedOver;
        for (int step = 0; step + 1 < pressed.size(); ++step)
            if (pressed[step + 1] - pressed[step] < ReadingView::settleTime.count() / 2)
                passedOver.push_back(id(first + 1 + step));
        EXPECT_GE(passedOver.size(), 10) << "the machine was too busy to walk";
        for (const QString& passed : passedOver) {
            EXPECT_FALSE(fetched().contains(passed)) << passed.toStdString();
            EXPECT_FALSE(modified().contains(passed)) << passed.toStdString();
            EXPECT_TRUE(unread(passed)) << passed.toStdString();
        }
        EXPECT_EQ(fetched().count(id(last)), 1);
        EXPECT_EQ(modified().count(id(last)), 1);
    }
}
