// What the store tells about its rows: exact steps per list, the list shown and when it becomes
// another, and no session signal for a change of rows alone.
#include "ListRecorder.h"
#include "StoreFixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QDateTime day(int n)
{
    // Each date is noon UTC on 1 January 2026 plus n days, so a larger n is newer mail: day(9)
    // falls on 10 January. The fixed zone keeps the dates the same on any machine.
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

// Inbox threads t0..t{count-1}, the newest last; t1 unread.
void fillInbox(GmailMailbox& gmail, int count)
{
    // Dates rise with i while the lists show the newest first, so the expected ids read backwards.
    // With count 3 the inbox is t2, t1, t0, which puts the unread t1 at row 1.
    for (int i = 0; i < count; ++i) {
        QStringList labels{"INBOX"};
        if (i == 1)
            labels << "UNREAD";
        gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).labels(labels)
                      .from("Alice <alice@exemple.fr>").subject(QString("Sujet %1").arg(i)).date(day(i)));
    }
}

// The account has to be stored before start(), because start() looks for it and a later one
// changes nothing. A failed ASSERT leaves this helper, not the test that called it.
void open(StoreFixture& f)
{
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());
}

// Counts the session signal.
struct SessionSignals {
    int count = 0;
    QMetaObject::Connection connection;
    explicit SessionSignals(const Mailbox& store)
    {
        // The lambda keeps the address of this object, so the counter must stay where it was built
        // and must not be copied.
        connection = QObject::connect(&store, &Mailbox::changed, [this] { ++count; });
    }
    // The store outlives the counter in these tests; a signal sent after this point would
    // otherwise write to a destroyed object.
    ~SessionSignals() { QObject::disconnect(connection); }
    // Reading also resets, so an expectation covers just the signals since the previous take().
    int take() { return std::exchange(count, 0); }
};

}  // namespace

TEST(MailboxRows, OpeningShowsTheSnapshotThenTheSynchronisedChanges)
{
    StoreFixture f;
    fillInbox(f.gmail, 3);
    open(f);
    ASSERT_EQ(f.ids(MailFolder::inbox), (QStringList{"t2", "t1", "t0"}));
    // The next launch finds the snapshot; meanwhile one thread arrived and one was read elsewhere.
    f.makeStore();
    f.gmail.add(Mail("m9").thread("t9").labels({"INBOX"}).from("Bob <bob@exemple.fr>").date(day(9)));
    f.gmail.removeLabels("m1", {"UNREAD"});

    // Attached before start(), so that the switch from the demo's rows to the snapshot's is
    // recorded too.
    ShownListRecorder shown(*f.store);
    test::waitFor(f.store->start());
    // The snapshot's rows at once, then each thread the synchronisation brings, as it comes.
    EXPECT_EQ(shown.take(), (QStringList{"shown", "insert 0-2", "change 1", "insert 0-0"}));
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t9", "t2", "t1", "t0"}));
    // t1 is now at row 2. Its change was told as row 1 because it came before t9 was inserted at
    // row 0 and pushed it down.
    EXPECT_FALSE(f.store->conversations()[2].unread);
}

TEST(MailboxRows, OpeningWithoutSnapshotInsertsRowByRow)
{
    StoreFixture f;
    fillInbox(f.gmail, 50);
    f.storeAccount();
    ShownListRecorder shown(*f.store);
    SessionSignals session(*f.store);
    test::waitFor(f.store->start());
    const QStringList told = shown.take();
    // One "shown" for the account's list, then one insert for each of the 50 threads.
    ASSERT_EQ(told.size(), 51);
    EXPECT_EQ(told.first(), "shown");
    // A single-row insert has the same number on both sides of the dash: "insert 7-7" gives 7 and
    // 7 and passes, "insert 0-2" gives 0 and 2 and fails. The row numbers themselves are left
    // open.
    for (const QString& event : told.mid(1))
        EXPECT_TRUE(event.startsWith("insert ") && event.section(' ', 1).section('-', 0, 0) == event.section('-', 1)) << event.toStdString();
    EXPECT_EQ(f.store->conversations().size(), 50);
    // The session is not told about rows: far fewer signals than rows.
    EXPECT_LT(session.take(), 25);
}

TEST(MailboxRows, SynchronisationWithOneNewAndOneChangedThread)
{
    StoreFixture f;
    fillInbox(f.gmail, 3);
    open(f);
    // Both listeners come after open(), so the events of the opening are not counted.
    ShownListRecorder shown(*f.store);
    SessionSignals session(*f.store);
    f.gmail.add(Mail("m9").thread("t9").labels({"INBOX"}).from("Bob <bob@exemple.fr>").date(day(9)));
    f.gmail.removeLabels("m1", {"UNREAD"});
    test::waitFor(f.store->refresh());
    // The order matters to a view that applies the steps one by one: t1 changes while it is still
    // row 1, then t9 enters at row 0 and moves it to row 2.
    EXPECT_EQ(shown.take(), (QStringList{"change 1", "insert 0-0"}));
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t9", "t2", "t1", "t0"}));
    // Of the session only the loading flag (on, off), the history cursor and the address book
    // (the new sender) changed.
    EXPECT_EQ(session.take(), 4);

    // Nothing new: nothing told.
    test::waitFor(f.store->refresh());
    EXPECT_TRUE(shown.take().isEmpty());
}

TEST(MailboxRows, APageIsAppendedRowByRow)
{
    StoreFixture f;
    fillInbox(f.gmail, 60);
    open(f);
    ASSERT_EQ(f.ids(MailFolder::inbox).size(), 50);
    ShownListRecorder shown(*f.store);
    // The request is dereferenced without a check, which holds because 60 threads do not fit in
    // the 50 rows asserted above.
    f.store->loadMore(*f.store->nextPageRequest());
    ASSERT_TRUE(spinUntil([&] { return !f.store->loadingMore(); }));
    // The first page holds t59 down to t10, so the ten older threads go below it, from "insert
    // 50-50" to "insert 59-59", and no row already shown moves.
    QStringList expected;
    for (int row = 50; row < 60; ++row)
        expected << QString("insert %1-%1").arg(row);
    EXPECT_EQ(shown.take(), expected);
    EXPECT_EQ(f.ids(MailFolder::inbox).last(), "t0");
}

TEST(MailboxRows, AnActionChangesOnlyItsRows)
{
    StoreFixture f;
    fillInbox(f.gmail, 3);
    open(f);
    ShownListRecorder inbox(*f.store);
    // This recorder listens to the archived list itself, which is not the one shown, so it catches
    // changes in a folder out of view.
    ListRecorder archived(f.store->contents(MailFolder::archived)->list());
    SessionSignals session(*f.store);

    f.store->modify("t1", ConversationAction::markRead);
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    EXPECT_EQ(inbox.take(), QStringList{"change 1"});
    EXPECT_TRUE(archived.take().isEmpty());
    EXPECT_EQ(session.take(), 2);  // modifying on, then off

    // t2 is the newest thread, hence row 0 in the inbox it leaves, and it enters the archived list
    // at row 0 as well.
    f.store->modify("t2", ConversationAction::archive);
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    EXPECT_EQ(inbox.take(), QStringList{"remove 0-0"});
    EXPECT_EQ(archived.take(), QStringList{"insert 0-0"});
    EXPECT_EQ(session.take(), 2);
}

TEST(MailboxRows, DemoChangesTellNoSessionSignal)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    ShownListRecorder inbox(*f.store);
    SessionSignals session(*f.store);
    // Demo changes are done when modify() returns, so there is nothing to wait for. demo-1 is
    // archived last: taken out first, it would have moved demo-2 and demo-3 up to rows 0 and 1.
    f.store->modify("demo-2", ConversationAction::markRead);
    f.store->modify("demo-3", ConversationAction::markUnread);
    f.store->modify("demo-1", ConversationAction::archive);
    EXPECT_EQ(inbox.take(), (QStringList{"change 1", "change 2", "remove 0-0"}));
    EXPECT_EQ(session.take(), 0);
}

TEST(MailboxRows, TheShownListFollowsSelectionAndSearch)
{
    StoreFixture f;
    fillInbox(f.gmail, 3);
    f.gmail.add(Mail("x1").thread("tx").labels({"INBOX"}).subject("Facture").date(day(20)));
    f.gmail.add(Mail("x2").thread("ty").labels({"INBOX"}).subject("Facture").date(day(21)));
    open(f);
    ShownListRecorder shown(*f.store);

    f.store->select(MailFolder::sent);
    // Addresses are compared, not contents: the shown list must be the folder's own list, since
    // two empty lists would also look equal.
    EXPECT_EQ(&f.store->shownList(), &f.store->contents(MailFolder::sent)->list());
    EXPECT_TRUE(spinUntil([&] { return !f.store->isLoading(); }));
    // No mail here has the SENT label, so loading the folder adds no row event after the switch.
    EXPECT_EQ(shown.take(), QStringList{"shown"});
    f.store->select(MailFolder::inbox);
    EXPECT_EQ(shown.take(), QStringList{"shown"});

    // The empty result list is shown at once. The two "Facture" threads then arrive as one block,
    // "insert 0-1", unlike a folder's rows, which come one by one.
    f.store->search("facture");
    EXPECT_EQ(shown.take(), QStringList{"shown"});
    ASSERT_TRUE(spinUntil([&] { return !f.store->searching(); }));
    EXPECT_EQ(shown.take(), QStringList{"insert 0-1"});

    // Another search is another list, filled from empty.
    f.store->search("sujet");
    EXPECT_EQ(shown.take(), QStringList{"shown"});
    ASSERT_TRUE(spinUntil([&] { return !f.store->searching(); }));
    EXPECT_EQ(shown.take(), QStringList{"insert 0-2"});

    // Selecting a folder under a search keeps the search shown.
    f.store->select(MailFolder::archived);
    EXPECT_TRUE(shown.take().isEmpty());
    // Ending the search uncovers the folder that was selected beneath it, not the one shown when
    // the search began.
    f.store->endSearch();
    EXPECT_EQ(shown.take(), QStringList{"shown"});
    EXPECT_EQ(&f.store->shownList(), &f.store->contents(MailFolder::archived)->list());
    // With no search left, a second call must not announce the same list again.
    f.store->endSearch();
    EXPECT_TRUE(shown.take().isEmpty());
}

TEST(MailboxRows, SignOutShowsTheDemoList)
{
    StoreFixture f;
    fillInbox(f.gmail, 2);
    open(f);
    ShownListRecorder shown(*f.store);
    EXPECT_TRUE(test::waitFor(f.store->disconnect()));
    EXPECT_EQ(shown.take(), QStringList{"shown"});
    // Five is the size of the demo inbox, so a change to the demo mail has to be followed here.
    EXPECT_EQ(f.store->conversations().size(), 5);
}
