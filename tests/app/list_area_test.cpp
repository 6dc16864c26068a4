// The list area over real stores: the demo mailbox and an account on the loopback Gmail server.
#include "list/ConversationListArea.h"
#include "list/ConversationListView.h"
#include "model/JsonCoding.h"
#include "notices/MailboxNotices.h"
#include "store/Mailbox.h"
#include "store/StoreFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Noon UTC, n days after 1 January 2026, so a larger n is a newer mail: day(0) is 1 January and
// day(31) is 1 February. Noon keeps the calendar day the same in zones less than twelve hours from
// UTC.
QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

// Each mail gets a thread of its own, so count is the number of messages and of conversations
// alike. The label is part of both ids: fill(gmail, 2) gives mINBOX0 and mINBOX1 in tINBOX0 and
// tINBOX1. Calls with different labels don't collide, while a second call with the same label
// would repeat the ids. Call it before the store loads, so that the first load finds the mails.
void fill(GmailMailbox& gmail, int count, const QString& label = "INBOX", bool unread = false)
{
    for (int i = 0; i < count; ++i) {
        QStringList labels{label};
        if (unread)
            labels << "UNREAD";
        gmail.add(Mail(QString("m%1%2").arg(label).arg(i)).thread(QString("t%1%2").arg(label).arg(i)).labels(labels)
                      .from("Alice <alice@exemple.fr>").subject(QString("Sujet %1").arg(i)).date(day(i)));
    }
}

// A list area shown in a window of its own.
struct AreaFixture {
    // Not owned: the mailbox must outlive the fixture. The tests declare their StoreFixture first,
    // so it is destroyed last.
    Mailbox& store;
    ConversationListArea area;

    // The size decides how many rows fit, and so whether the list can scroll. On return the window
    // is exposed and has had time to take in the store's state.
    explicit AreaFixture(Mailbox& mailbox, QSize size = {900, 700}) : store(mailbox), area(mailbox)
    {
        area.resize(size);
        area.show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        settle();
    }
    // The condition is never true, so the event loop runs for the whole limit of 30. Call it after
    // a change in the store and before reading the widgets, which may be updated from queued
    // events.
    void settle() { spinUntil([] { return false; }, 30); }
    // Changes only the destination and the draft flag and keeps the rest of the area's context.
    // The store's folder is not selected here: a caller that needs another folder selects it
    // first. Leaving out drafts switches the draft view off again.
    void show(MailboxDestination destination, bool drafts = false)
    {
        ConversationListArea::Context context = area.context();
        context.destination = destination;
        context.showingDrafts = drafts;
        area.setContext(context);
        settle();
    }
    // A hidden state reads as "-", which keeps it apart from a state that is shown with an empty
    // text.
    QString top() const { return area.topState()->isHidden() ? "-" : area.topState()->text(); }
    QString bottom() const { return area.bottomState()->isHidden() ? "-" : area.bottomState()->text(); }
    int rows() const { return area.view()->model()->rowCount(); }
};

// The account is stored before start() because start() opens what it finds stored; without one,
// the store stays unconnected on the demo mailbox. The two flags are the rights to send and to
// change mail that go with the account.
void open(StoreFixture& f, bool send = true, bool modify = true)
{
    f.storeAccount(send, modify);
    test::waitFor(f.store->start());
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(f.store->connected());
}

// Unread has no folder of its own and falls through to the inbox. With two read inbox threads the
// store therefore holds two conversations, while the unread destination shows no row.
MailFolder folderOf(MailboxDestination d)
{
    return d == MailboxDestination::sent ? MailFolder::sent : d == MailboxDestination::archived ? MailFolder::archived : MailFolder::inbox;
}

}  // namespace

TEST(ConversationListArea, EmptyStatesPerDestinationAndTheNoticeState)
{
    StoreFixture f;
    fill(f.gmail, 2);  // two read inbox threads: the unread destination is empty
    open(f);
    AreaFixture a(*f.store);
    struct Case {
        MailboxDestination destination;
        const char* title;
        int rows;
    } cases[] = {
        {MailboxDestination::inbox, "-", 2},
        {MailboxDestination::unread, "Aucune conversation non lue", 0},
        {MailboxDestination::sent, "Aucun message envoyé", 0},
        {MailboxDestination::archived, "Aucune conversation archivée", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The folder is loaded before the destination is shown; otherwise the top state could
        // still hold the loading text instead of the empty folder's title.
        f.store->select(folderOf(c.destination));
        spinUntil([&] { return !f.store->isLoading(); });
        a.show(c.destination);
        EXPECT_EQ(a.top(), QString::fromUtf8(c.title));
        EXPECT_EQ(a.rows(), c.rows);
        EXPECT_EQ(a.area.header()->title()->text().isEmpty(), false);
    }
    // A folder that failed to load is "unavailable", its error shows above as a notice.
    f.gmail.fail("*", Fault::serverError(503), -1);
    f.store->select(MailFolder::archived);
    test::waitFor(f.store->refresh());
    f.gmail.clearFaults();
    // Lifting the faults loads nothing by itself, so the area still meets the failed load here.
    a.show(MailboxDestination::archived);
    // Stops the test before the notice is dereferenced below.
    ASSERT_TRUE(f.store->notice().has_value());
    EXPECT_EQ(a.top(), QString::fromUtf8("Boîte indisponible"));
    EXPECT_TRUE(a.area.header()->noticeTexts().contains(*f.store->notice()));
}

TEST(ConversationListArea, AnEmptyFolderThatLoadsShowsOnlyTheLoadingState)
{
    StoreFixture f;
    fill(f.gmail, 3);
    // Closed before start(), so the opening stays waiting for its token and the loading state
    // lasts long enough to be read.
    f.auth->tokenGate.close();
    f.storeAccount();
    // Kept and not awaited: it cannot finish until the gate is released below.
    auto start = f.store->start();
    AreaFixture a(*f.store);
    spinUntil([&] { return f.store->isLoading() && f.store->conversations().isEmpty(); });
    a.settle();
    // The spin above can also end on its time limit, so the loading state is checked only while
    // the list is still empty.
    if (f.store->conversations().isEmpty()) {
        EXPECT_EQ(a.top(), QString::fromUtf8("Chargement de la boîte…"));
        EXPECT_EQ(a.bottom(), "-");
        EXPECT_FALSE(a.area.header()->refreshButton()->isEnabled());
    }
    f.auth->tokenGate.release();
    test::waitFor(std::move(start));
    spinUntil([&] { return !f.store->isLoading(); });
    a.settle();
    EXPECT_EQ(a.top(), "-");
    EXPECT_EQ(a.rows(), 3);
}

// While the launch opens an account, its empty list says nothing: no empty folder's title stands
// there before the first load has said the folder is empty.
TEST(ConversationListArea, AnAccountOpenedAtLaunchShowsNoStateUntilItsFirstLoad)
{
    StoreFixture f;  // nothing at Gmail, nothing stored on disk
    f.storeAccount();
    AreaFixture a(*f.store);
    QStringList shownWhileOpening;
    // Notes each text shown at the top while the launch is still restoring and the list is empty.
    // A check after start() would miss a title that came and went in between.
    const auto look = [&] {
        if (f.store->restoring() && f.store->conversations().isEmpty() && !a.area.topState()->isHidden())
            shownWhileOpening << a.area.topState()->text();
    };
    // Connected after the area was built: Qt calls direct slots in the order of connection, so
    // look runs after those the area connected in its constructor.
    QObject::connect(f.store.get(), &Mailbox::changed, &a.area, look);
    QObject::connect(f.store.get(), &Mailbox::shownListChanged, &a.area, look);
    test::waitFor(f.store->start());
    spinUntil([&] { return !f.store->isLoading(); });
    a.settle();
    EXPECT_TRUE(shownWhileOpening.isEmpty()) << shownWhileOpening.join(" | ").toStdString();
    // Once the load has confirmed that the folder is empty, the same title is right.
    EXPECT_EQ(a.top(), QString::fromUtf8("Aucune conversation"));
    EXPECT_EQ(a.rows(), 0);
}

TEST(ConversationListArea, HeaderTitlesBadgesAndButtonsFollowTheStore)
{
    StoreFixture f;
    fill(f.gmail, 1);
    // Neither right is granted, which is what brings up the read-only badge.
    open(f, false, false);
    AreaFixture a(*f.store);
    EXPECT_EQ(a.area.header()->title()->text(), QString::fromUtf8("Boîte de réception"));
    EXPECT_EQ(a.area.header()->badge()->text(), "Lecture seule");
    // isVisibleTo asks whether the button would show inside the area, whatever the state of the
    // window itself.
    EXPECT_FALSE(a.area.header()->connectionButton()->isVisibleTo(&a.area));
    EXPECT_EQ(a.area.header()->refreshButton()->toolTip(), QString::fromUtf8("Actualiser la boîte (Ctrl+R)"));
    // No refresh action from the window: the button is there but disabled.
    EXPECT_TRUE(a.area.header()->refreshButton()->isVisibleTo(&a.area));
    EXPECT_FALSE(a.area.header()->refreshButton()->isEnabled());
    // The draft flag wins over the destination: the inbox is passed, yet the title is the drafts'
    // one and the refresh button goes.
    a.show(MailboxDestination::inbox, true);
    EXPECT_EQ(a.area.header()->title()->text(), "Draft");
    EXPECT_FALSE(a.area.header()->refreshButton()->isVisibleTo(&a.area));
    EXPECT_EQ(a.top(), "-");
    EXPECT_EQ(a.bottom(), "-");
}

TEST(ConversationListArea, DemoMailboxShowsItsRowsAndTheDemoBadge)
{
    StoreFixture f;
    // No account was stored, so start() ends on the demo mailbox.
    test::waitFor(f.store->start());
    ASSERT_FALSE(f.store->connected());
    AreaFixture a(*f.store);
    EXPECT_EQ(a.rows(), f.store->conversations().size());
    // Without this, the comparison above would also pass with no rows on either side.
    EXPECT_GT(a.rows(), 0);
    EXPECT_EQ(a.area.header()->badge()->text(), QString::fromUtf8("Mode démo"));
    EXPECT_EQ(a.area.header()->connectionButton()->text(), "Connecter son compte Gmail");
    int asked = 0;
    QObject::connect(&a.area, &ConversationListArea::connectRequested, [&] { ++asked; });
    QTest::mouseClick(a.area.header()->connectionButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    // The demo search finds nothing for a word no letter holds.
    f.store->search("zzzzqqq");
    // Both conditions are needed: the results must have taken the list's place and the search must
    // be over, or the title and the empty state could be read too early.
    spinUntil([&] { return f.store->showsSearchResults() && !f.store->searching(); });
    a.settle();
    EXPECT_EQ(a.area.header()->title()->text(), QString::fromUtf8("Résultats de recherche"));
    EXPECT_EQ(a.top(), QString::fromUtf8("Aucun e-mail trouvé"));
    EXPECT_EQ(a.area.identity(), "zzzzqqq");
}

TEST(ConversationListArea, SearchStatusLinesAndTheirRetry)
{
    StoreFixture f;
    fill(f.gmail, 3);
    open(f);
    AreaFixture a(*f.store);
    // No clearFaults() follows, so the retry below counts on this fault being used up by the first
    // search.
    f.gmail.fail("threads", Fault::serverError(503));
    f.store->search("Sujet");
    spinUntil([&] { return f.store->searching(); });
    a.settle();
    // The search may already have failed by now, so its progress text is checked only while it
    // runs.
    if (f.store->searching()) {
        EXPECT_EQ(a.top(), QString::fromUtf8("Recherche en cours…"));
    }
    spinUntil([&] { return !f.store->searching(); });
    a.settle();
    ASSERT_TRUE(f.store->searchError().has_value());
    EXPECT_EQ(a.top(), *f.store->searchError());
    QPushButton* retry = a.area.topState()->button();
    ASSERT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), QString::fromUtf8("Réessayer"));
    QTest::mouseClick(retry, Qt::LeftButton);
    // Right after the click the store may not be searching yet, and the first condition alone
    // could end the wait at once. Waiting for rows as well shows that the new search has answered.
    spinUntil([&] { return !f.store->searching() && !f.store->conversations().isEmpty(); });
    a.settle();
    EXPECT_EQ(a.rows(), 3);
    EXPECT_EQ(a.top(), "-");
    EXPECT_EQ(a.bottom(), "-");
}

TEST(ConversationListArea, ScrollingToTheEndAsksForTheNextPageOnceAndShowsAFailedPage)
{
    StoreFixture f;
    fill(f.gmail, 120);
    open(f);
    ASSERT_EQ(f.store->conversations().size(), 50);
    // A low window: the first 50 rows overflow it, so the list opens away from its end.
    AreaFixture a(*f.store, {900, 500});
    ASSERT_TRUE(f.store->nextPageRequest().has_value());
    // Forgets the requests of the first load, so that the count below holds only what the
    // scrolling asked for.
    f.gmail.clearServed();
    // Not near the end yet: nothing asked.
    EXPECT_FALSE(f.store->loadingMore());
    QScrollBar* bar = a.area.view()->verticalScrollBar();
    // The 120 threads arrive as 50, 50 and 20: this scroll brings the list to 100, and the retry
    // at the end brings it to 120.
    bar->setValue(bar->maximum());
    spinUntil([&] { return f.store->conversations().size() == 100 && !f.store->loadingMore(); });
    a.settle();
    EXPECT_EQ(f.store->conversations().size(), 100);
    EXPECT_EQ(f.gmail.served("threads").size(), 1);
    // The next page fails: its text and "Réessayer" stand below the rows; paging stops.
    f.gmail.fail("threads", Fault::serverError(502));
    // The 50 new rows have raised the maximum, so this is a real move to the new end.
    bar->setValue(bar->maximum());
    spinUntil([&] { return f.store->nextPageError().has_value(); });
    a.settle();
    ASSERT_TRUE(f.store->nextPageError().has_value());
    EXPECT_EQ(a.bottom(), *f.store->nextPageError());
    // Setting a scroll bar to the value it already has emits nothing. Stepping back by 10 first
    // makes the return to the end a real scroll, which must not ask for the failed page again.
    bar->setValue(bar->maximum() - 10);
    bar->setValue(bar->maximum());
    a.settle();
    EXPECT_EQ(f.store->conversations().size(), 100);
    QTest::mouseClick(a.area.bottomState()->button(), Qt::LeftButton);
    spinUntil([&] { return f.store->conversations().size() == 120 && !f.store->loadingMore(); });
    EXPECT_EQ(f.store->conversations().size(), 120);
}

namespace {

// Moves the pointer over a row and clicks its button `index`. The moves are sent to the list
// itself: the display's pointer is shared with other test programs.
void clickRowButton(AreaFixture& a, int row, int index, int count)
{
    ConversationListView* view = a.area.view();
    const auto move = [view](QPoint to) {
        // Carries the local and the global position, with no button held. sendEvent delivers it
        // before returning, so the event can live on the stack and the hovered row can be read
        // right after.
        QMouseEvent event(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                          Qt::NoButton, {});
        QApplication::sendEvent(view->viewport(), &event);
    };
    const QRect rect = view->rowRect(row);
    move(rect.center());
    EXPECT_EQ(view->hoveredRow(), row);
    // The rectangle depends on the number of buttons as well as the index, so count must match
    // what the row really shows.
    const QPoint button = MailboxRow::buttonRect(rect, index, count).center();
    move(button);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button);
}

}  // namespace

TEST(ConversationListArea, RowButtonsChangeTheConversationThroughTheStore)
{
    StoreFixture f;
    fill(f.gmail, 2, "INBOX", true);
    open(f);
    AreaFixture a(*f.store);
    ASSERT_EQ(a.rows(), 2);
    // Taken now because row 0 is another conversation once this one is archived.
    const QString id = a.area.conversations()->conversation(0).id;
    clickRowButton(a, 0, 0, 2);  // "Marquer comme lu"
    // The flag alone could still be down just after the click; the changed conversation shows that
    // the click took effect.
    spinUntil([&] { return !f.store->modifying() && !f.store->conversations().first().unread; });
    EXPECT_FALSE(f.store->conversations().first().unread);
    // Looks at the server's labels too: the change must reach Gmail and not only the local list.
    EXPECT_FALSE(f.gmail.labels(f.gmail.messageIds(id).first()).contains("UNREAD"));
    // Marking as read leaves the thread in the inbox, so it is still row 0.
    clickRowButton(a, 0, 1, 2);  // "Archiver"
    spinUntil([&] { return !f.store->modifying() && f.store->conversations().size() == 1; });
    EXPECT_EQ(a.rows(), 1);
    EXPECT_FALSE(f.gmail.labels(f.gmail.messageIds(id).first()).contains("INBOX"));
}

TEST(ConversationListArea, RowButtonsAreDisabledWhenChangesAreNotAllowed)
{
    StoreFixture f;
    fill(f.gmail, 1, "INBOX", true);
    open(f, true, false);
    AreaFixture a(*f.store);
    ASSERT_FALSE(f.store->canChangeConversation());
    f.gmail.clearServed();
    // Clicks where the enabled button would be. Below, both ends are checked: the conversation is
    // unchanged and no modify request was served.
    clickRowButton(a, 0, 0, 2);
    a.settle();
    EXPECT_TRUE(f.store->conversations().first().unread);
    EXPECT_TRUE(f.gmail.served("threads/*/modify").isEmpty());
}

// A first sign-in on a slow network: once the browser step is done, the list says it is loading
// while the account opens and its folder loads; it never claims the folder is empty, and the
// sign-in's words are gone.
TEST(ConversationListArea, AFirstSignInOnASlowNetworkShowsLoadingNeverEmpty)
{
    StoreFixture f;
    fill(f.gmail, 3);
    test::waitFor(f.store->start());
    ASSERT_FALSE(f.store->connected());
    AreaFixture a(*f.store);
    f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
    // Holds the browser step open, so that the authorizing state can be checked before the account
    // opens.
    f.auth->connectGate.close();
    f.gmail.fail("*", Fault::stall(std::chrono::milliseconds(600)), -1);

    QStringList shown;
    bool authorizingAfterTheBrowser = false;
    // Samples only while the store is connecting and drops repeats in a row, leaving the sequence
    // of texts the user would see.
    const auto look = [&] {
        if (!f.store->connecting())
            return;
        const QString top = a.top();
        if (shown.isEmpty() || shown.last() != top)
            shown << top;
        if (f.store->connected() && MailboxNotices::of(*f.store).authorizing)
            authorizingAfterTheBrowser = true;
    };
    // Polls every 10 ms, so that a text is caught whichever signal brought it. A single stalled
    // answer of 600 ms leaves room for about 60 samples. Declared after the variables that look
    // refers to, the timer is destroyed before them.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, look);
    watch.start(10);
    auto signIn = f.store->connect(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return f.auth->connectGate.waiting > 0; }));
    EXPECT_TRUE(f.store->authorizing());
    EXPECT_TRUE(MailboxNotices::of(*f.store).authorizing);
    f.auth->connectGate.release();
    test::waitFor(std::move(signIn));
    // The long limit leaves room for several stalled answers, one after the other.
    ASSERT_TRUE(spinUntil([&] { return !f.store->isLoading(); }, 20000));
    watch.stop();
    a.settle();

    EXPECT_FALSE(shown.contains(QString::fromUtf8("Aucune conversation"))) << shown.join(" | ").toStdString();
    // Also shows that the samples were taken, without which the check above would prove nothing.
    EXPECT_TRUE(shown.contains(QString::fromUtf8("Chargement de la boîte…"))) << shown.join(" | ").toStdString();
    EXPECT_FALSE(authorizingAfterTheBrowser);
    EXPECT_FALSE(f.store->authorizing());
    EXPECT_EQ(a.rows(), 3);
}

// A refresh held back by the request pacer: after a second the list says why and for how long,
// and the words go with the wait.
TEST(ConversationListArea, AWaitInThePacerIsSaidAboveTheRowsUntilItEnds)
{
    StoreFixture f;
    fill(f.gmail, 2);
    open(f);
    AreaFixture a(*f.store);
    // A minute spent by a charge that leaves it in two seconds and a half.
    std::atomic<double> shift{-57.5};
    GmailRequestPacer spent(100, 0, 60.0, std::nullopt, [&shift] { return json::referenceNow() + shift; });
    ASSERT_EQ(spent.admitOnce(100, GmailRequestPacer::Priority::High), 0);
    shift = 0;
    // Put in place only after open(), so the first load is not held back.
    f.pacerInUse = &spent;

    QStringList said;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (said.isEmpty() || said.last() != a.top())
            said << a.top();
    });
    watch.start(20);
    auto refresh = f.store->refresh();
    ASSERT_TRUE(spinUntil([&] { return f.store->listWait().has_value(); }));
    EXPECT_EQ(a.top(), "-");  // not within the first second
    ASSERT_TRUE(spinUntil([&] { return a.top().startsWith("Gmail limite"); }, 5000));
    test::waitFor(std::move(refresh));
    a.settle();
    watch.stop();
    EXPECT_EQ(a.top(), "-");
    // Keeps the waiting texts only, without the "-" noted before and after them. The text appears
    // after one second, with about 1.5 s of the 2.5 s left, hence 2 s and then 1 s.
    const QStringList waits = said.filter("Gmail limite le nombre de requêtes : encore ");
    ASSERT_FALSE(waits.isEmpty()) << said.join(" | ").toStdString();
    EXPECT_TRUE(waits.first().endsWith(" s"));
    EXPECT_LE(waits.size(), 3) << said.join(" | ").toStdString();  // 2 s, then 1 s
}
