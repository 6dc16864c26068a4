#include "StoreFixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

// An account with `count` inbox threads t0..t{count-1}, the newest last.
void fillInbox(GmailMailbox& gmail, int count)
{
    for (int i = 0; i < count; ++i)
        gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).from("Alice <alice@exemple.fr>")
                      .subject(QString("Sujet %1").arg(i)).date(day(i)));
}

void open(StoreFixture& f)
{
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());
}

Conversation row(const QString& id, std::optional<QDateTime> date)
{
    Conversation c;
    c.id = id;
    c.date = date;
    return c;
}

}  // namespace

TEST(FolderContents, InsertByDateKeepsTheOrder)
{
    FolderContents contents(MailFolder::inbox, {});
    contents.insertByDate(row("b", day(1)));
    contents.insertByDate(row("a", day(1)));
    contents.insertByDate(row("c", day(1)));
    contents.insertByDate(row("z", std::nullopt));
    contents.insertByDate(row("n", day(5)));
    contents.insertByDate(row("y", std::nullopt));
    QStringList ids;
    for (const auto& c : contents.conversations())
        ids << c.id;
    EXPECT_EQ(ids, (QStringList{"n", "c", "b", "a", "z", "y"}));
}

TEST(MailboxFolders, FirstLoadTopsUpToFifty)
{
    StoreFixture f;
    fillInbox(f.gmail, 120);
    open(f);
    const auto inbox = f.store->contents(MailFolder::inbox);
    EXPECT_GE(inbox->conversations().size(), 50);
    EXPECT_LE(inbox->conversations().size(), 100);
    EXPECT_EQ(inbox->conversations().first().id, "t119");
    EXPECT_TRUE(inbox->nextPageToken().has_value());
    EXPECT_FALSE(inbox->error());
    EXPECT_TRUE(f.store->hasMoreConversations());
}

TEST(MailboxFolders, RefreshFindsHistoryChanges)
{
    StoreFixture f;
    fillInbox(f.gmail, 3);
    open(f);
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t2", "t1", "t0"}));
    f.gmail.add(Mail("m9").thread("t9").from("Bob <bob@exemple.fr>").date(day(9)));
    f.gmail.removeLabels("m1", {"INBOX"});
    f.gmail.clearServed();
    test::waitFor(f.store->refresh());
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t9", "t2", "t0"}));
    EXPECT_EQ(f.gmail.served("threads").size(), 0);  // no listing: only history and summaries
    EXPECT_EQ(f.store->contents(MailFolder::inbox)->historyID(), f.gmail.historyId());
}

TEST(MailboxFolders, ExpiredCursorListsAfresh)
{
    StoreFixture f;
    fillInbox(f.gmail, 2);
    open(f);
    f.gmail.expireHistory();
    f.gmail.add(Mail("m5").thread("t5").date(day(5)));
    test::waitFor(f.store->refresh());
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t5", "t1", "t0"}));
    EXPECT_FALSE(f.store->notice());
}

TEST(MailboxFolders, ExpiredTokenIsRefreshedOnce)
{
    StoreFixture f;
    fillInbox(f.gmail, 2);
    open(f);
    f.gmail.setToken("fresh");
    f.auth->refreshedToken = "fresh";
    f.gmail.add(Mail("m5").thread("t5").date(day(5)));
    test::waitFor(f.store->refresh());
    EXPECT_EQ(f.auth->forcedTokenRequests, 1);
    EXPECT_EQ(f.ids(MailFolder::inbox).first(), "t5");
    EXPECT_FALSE(f.store->notice());

    // Two 401 in a row: one forced refresh, then the error.
    f.gmail.setToken("other");
    test::waitFor(f.store->refresh());
    EXPECT_EQ(f.auth->forcedTokenRequests, 2);
    EXPECT_EQ(f.store->notice(), GmailError::status(401).description());
}

TEST(MailboxFolders, AccountChangeDuringTheRetryEndsAsCancelled)
{
    StoreFixture f;
    fillInbox(f.gmail, 2);
    open(f);
    const QStringList before = f.ids(MailFolder::inbox);
    f.gmail.setToken("fresh");
    // Another account signs in while the first request waits for its answer.
    f.auth->onForcedRefresh = [&] { FAIL() << "no forced refresh for another account"; };
    f.auth->tokenGate.close();
    auto task = f.store->refresh();
    ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }));
    f.auth->current = FakeAuthorization::account("autre@exemple.fr");
    f.auth->tokenGate.release();
    test::waitFor(std::move(task));
    EXPECT_FALSE(f.store->notice());
    EXPECT_EQ(f.ids(MailFolder::inbox), before);
}

TEST(MailboxFolders, SelectLoadsOnlyWhenOpen)
{
    StoreFixture f;
    f.gmail.add(Mail("s1").thread("ts").labels({"SENT"}).to("Bob <bob@exemple.fr>"));
    // Demo: the selection changes, nothing is sent.
    f.store->select(MailFolder::sent);
    EXPECT_EQ(f.store->folder(), MailFolder::sent);
    EXPECT_TRUE(f.gmail.served().isEmpty());
    f.store->select(MailFolder::inbox);

    open(f);
    f.store->select(MailFolder::sent);
    ASSERT_TRUE(spinUntil([&] { return !f.store->isLoading() && !f.ids(MailFolder::sent).isEmpty(); }));
    EXPECT_EQ(f.ids(MailFolder::sent), QStringList{"ts"});
    // Selecting it again starts nothing: a load would be loading (and asking for its token) at once.
    f.gmail.clearServed();
    const int tokens = f.auth->tokenRequests;
    f.store->select(MailFolder::sent);
    EXPECT_FALSE(f.store->isLoading());
    EXPECT_EQ(f.auth->tokenRequests, tokens);
    EXPECT_TRUE(f.gmail.served().isEmpty());
}

TEST(MailboxFolders, PagingWithAStaleTokenStartsAgain)
{
    StoreFixture f;
    fillInbox(f.gmail, 130);
    open(f);
    const auto inbox = f.store->contents(MailFolder::inbox);
    const int before = inbox->conversations().size();
    f.gmail.expirePageTokens();
    const auto request = f.store->nextPageRequest();
    ASSERT_TRUE(request);
    f.store->loadMore(*request);
    const int tokens = f.auth->tokenRequests;
    f.store->loadMore(*request);  // a second call starts nothing more
    EXPECT_EQ(f.auth->tokenRequests, tokens);
    EXPECT_TRUE(f.store->loadingMore());
    // The running fetch keeps the page offered (the second call is what it turns away), and no
    // conversation change may start meanwhile.
    EXPECT_EQ(f.store->nextPageRequest(), request);
    EXPECT_FALSE(f.store->canChangeConversation());
    ASSERT_TRUE(spinUntil([&] { return !f.store->loadingMore(); }, 10000));
    EXPECT_FALSE(f.store->nextPageError());
    EXPECT_GT(inbox->conversations().size(), before);
    QSet<QString> unique;
    for (const auto& c : inbox->conversations())
        unique.insert(c.id);
    EXPECT_EQ(unique.size(), inbox->conversations().size());
}

TEST(MailboxFolders, FailedPageCanBeRetried)
{
    StoreFixture f;
    fillInbox(f.gmail, 120);
    open(f);
    const auto request = f.store->nextPageRequest();
    ASSERT_TRUE(request);
    f.gmail.fail("threads", Fault::serverError(502));
    f.store->loadMore(*request);
    ASSERT_TRUE(spinUntil([&] { return !f.store->loadingMore(); }));
    EXPECT_EQ(f.store->nextPageError(), GmailError::status(502).description());
    EXPECT_FALSE(f.store->nextPageRequest());
    EXPECT_TRUE(f.store->hasMoreConversations());
    f.store->retryNextPage();
    EXPECT_EQ(f.store->nextPageRequest(), request);
}

// Answers that stop coming end as a time-out the header tells, never as an empty folder: a first
// load shows no rows and the failure, a later one keeps the rows it showed.
TEST(MailboxFolders, AnAnswerThatNeverComesIsTold)
{
    struct Case {
        const char* name;
        bool openedBefore;  // the folder showed its rows before Gmail stalled
        Fault fault;
        QString notice;
    } cases[] = {
        {"stalled first load", false, Fault::stall(std::chrono::milliseconds(60000)), UrlError(UrlError::Code::TimedOut).description()},
        {"stalled refresh", true, Fault::stall(std::chrono::milliseconds(60000)), UrlError(UrlError::Code::TimedOut).description()},
        {"refresh on a reset connection", true, Fault::cut(0), UrlError(UrlError::Code::NetworkConnectionLost).description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSession impatient(std::chrono::milliseconds(300));
        StoreFixture f;
        fillInbox(f.gmail, 3);
        f.sessionInUse = &impatient;
        if (c.openedBefore)
            open(f);
        f.gmail.fail("*", c.fault, -1);
        if (c.openedBefore)
            test::waitFor(f.store->refresh());
        else
            open(f);
        const auto inbox = f.store->contents(MailFolder::inbox);
        EXPECT_FALSE(inbox->loading());
        EXPECT_EQ(inbox->error(), c.notice);
        EXPECT_EQ(f.store->notice(), c.notice);
        EXPECT_EQ(f.ids(MailFolder::inbox), c.openedBefore ? QStringList({"t2", "t1", "t0"}) : QStringList());
        f.gmail.clearFaults();
    }
}

// A first listing whose every row Gmail answered 404 for (a broken server or proxy, once) is no
// empty folder: it keeps no cursor and says so, and the next refresh lists the folder afresh.
TEST(MailboxFolders, AListingWhoseRowsAllFailedIsListedAgain)
{
    StoreFixture f;
    fillInbox(f.gmail, 52);
    f.gmail.fail("threads/*", Fault::httpStatus(404, "notFound"), 50);
    open(f);
    const auto inbox = f.store->contents(MailFolder::inbox);
    EXPECT_TRUE(f.ids(MailFolder::inbox).isEmpty());
    EXPECT_FALSE(inbox->historyID());
    EXPECT_EQ(f.store->notice(), GmailError::status(404).description());
    // No page after it was listed for nothing.
    EXPECT_EQ(f.gmail.served("threads").size(), 1);

    test::waitFor(f.store->refresh());
    EXPECT_EQ(f.ids(MailFolder::inbox).size(), 50);
    EXPECT_EQ(f.ids(MailFolder::inbox).first(), "t51");
    EXPECT_EQ(inbox->historyID(), f.gmail.historyId());
    EXPECT_FALSE(f.store->notice());
}

// Rows of a listing that failed to come while others came: the cursor is kept, and those threads
// are asked for again by the next refresh; until then no snapshot passes them by, so a restart
// lists the folder afresh.
TEST(MailboxFolders, RowsThatFailedToComeAreNotLostForGood)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "refresh");
        StoreFixture f;
        fillInbox(f.gmail, 5);
        f.gmail.fail("threads/t3", Fault::httpStatus(404, "notFound"));
        f.gmail.fail("threads/t1", Fault::httpStatus(404, "notFound"));
        open(f);
        EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t4", "t2", "t0"}));
        EXPECT_FALSE(f.store->notice());
        f.settle();
        EXPECT_FALSE(f.readFile(f.snapshotPath(MailFolder::inbox)));

        if (restart) {
            f.makeStore();
            open(f);
        } else {
            test::waitFor(f.store->refresh());
        }
        EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t4", "t3", "t2", "t1", "t0"}));
        const auto bytes = f.awaitFile(f.snapshotPath(MailFolder::inbox));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(ConversationCache::Snapshot::decode(*bytes).conversations.size(), 5);
    }
}

TEST(MailboxFolders, SnapshotsWrittenAndReadBack)
{
    StoreFixture f;
    fillInbox(f.gmail, 60);
    open(f);
    // The first load stops at one page; the next page brings the folder to 60 rows.
    ASSERT_EQ(f.ids(MailFolder::inbox).size(), 50);
    f.store->loadMore(*f.store->nextPageRequest());
    ASSERT_TRUE(spinUntil([&] { return !f.store->loadingMore(); }));
    ASSERT_EQ(f.ids(MailFolder::inbox).size(), 60);
    // The snapshot of the first page is replaced by the one written after the next page.
    const auto bytes = f.awaitFile(f.snapshotPath(MailFolder::inbox), [](const QByteArray& written) {
        return ConversationCache::Snapshot::decode(written).rebasePagination;
    });
    ASSERT_TRUE(bytes);
    const auto snapshot = ConversationCache::Snapshot::decode(*bytes);
    EXPECT_EQ(snapshot.conversations.size(), 50);
    EXPECT_TRUE(snapshot.rebasePagination);  // rows beyond the 50th were left out
    EXPECT_EQ(snapshot.logoDomainsResolved, std::optional<bool>(true));
    EXPECT_EQ(snapshot.historyID, *f.store->contents(MailFolder::inbox)->historyID());
    const QFileInfo info(f.snapshotPath(MailFolder::inbox));
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(f.readFile(ConversationCache(f.cacheRoot()).recipientsFile(f.key())).has_value());

    // A new store of the same account shows the snapshot at once.
    f.makeStore();
    f.auth->tokenGate.close();
    auto task = f.store->start();
    ASSERT_TRUE(spinUntil([&] { return !f.store->restoring(); }));
    EXPECT_EQ(f.store->contents(MailFolder::inbox)->conversations().size(), 50);
    EXPECT_TRUE(f.store->contents(MailFolder::inbox)->rebasePagination());
    f.auth->tokenGate.release();
    test::waitFor(std::move(task));
}

TEST(MailboxFolders, RejectedSnapshotsAreListedAfresh)
{
    Conversation a = row("a", day(1));
    a.recipientContacts = QList<RecipientContact>{};
    Conversation duplicate = a;
    ConversationCache::Snapshot emptyHistory;
    emptyHistory.conversations = {a};
    ConversationCache::Snapshot repeated;
    repeated.conversations = {a, duplicate};
    repeated.historyID = "1";
    ConversationCache::Snapshot tooMany;
    tooMany.historyID = "1";
    for (int i = 0; i < 51; ++i)
        tooMany.conversations.push_back(row(QString("r%1").arg(i), day(i)));
    const QByteArray files[] = {emptyHistory.encode(), repeated.encode(), tooMany.encode(), "{not json"};
    for (const auto& file : files) {
        SCOPED_TRACE(file.left(40).toStdString());
        StoreFixture f;
        f.writeFile(f.snapshotPath(MailFolder::inbox), file);
        fillInbox(f.gmail, 1);
        open(f);
        EXPECT_EQ(f.ids(MailFolder::inbox), QStringList{"t0"});
    }
}

TEST(MailboxFolders, SnapshotFlagsForceAFullResynchronisation)
{
    StoreFixture f;
    fillInbox(f.gmail, 2);
    ConversationCache::Snapshot snapshot;
    snapshot.conversations = {row("t1", day(1))};  // a row without contacts
    snapshot.historyID = f.gmail.historyId();
    snapshot.logoDomainsResolved = true;
    f.writeFile(f.snapshotPath(MailFolder::inbox), snapshot.encode());
    open(f);
    const auto inbox = f.store->contents(MailFolder::inbox);
    EXPECT_FALSE(inbox->needsRecipientRefresh());
    EXPECT_FALSE(inbox->needsLogoDomainRefresh());
    EXPECT_EQ(f.ids(MailFolder::inbox), (QStringList{"t1", "t0"}));
    EXPECT_EQ(f.gmail.served("threads").size(), 1);  // listed afresh despite the cursor
}

TEST(ConversationCacheFiles, SnapshotCodingAndAcceptance)
{
    ConversationCache::Snapshot snapshot;
    Conversation c = row("x", QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc()));
    c.recipientContacts = QList<RecipientContact>{};
    snapshot.conversations = {c};
    snapshot.historyID = "42";
    snapshot.logoDomainsResolved = false;
    const QByteArray bytes = snapshot.encode();
    EXPECT_EQ(bytes,
              R"({"conversations":[{"id":"x","subject":"","correspondent":"","snippet":"","date":60,"unread":false,)"
              R"("messageIDs":[],"recipientContacts":[]}],"historyID":"42","rebasePagination":false,"logoDomainsResolved":false})");
    const auto accepted = ConversationCache::Snapshot::accept(bytes);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->conversations.first().date, c.date);
    EXPECT_FALSE(accepted->nextPageToken);
}
