// Thread summaries, folder listing, history synchronisation, paging, search and new-mail checks,
// against the loopback mailbox.
#include "ClientFixture.h"

#include "model/MailSearch.h"
#include "platform/Errors.h"

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Each test gets a new mailbox, client, pacer and directory from the base. The two counters read
// the mailbox's log of served requests, which grows until clearServed(), so a test clears it
// before counting a further step.
struct Listing : ClientFixture {
    // Threads "t00".."tNN", one inbox message each, the highest number newest.
    void addInbox(int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i) {
            // Padding to three digits makes text order and number order agree: 7 gives thread
            // "t007" with message "t007m". The tests on ascending ids depend on it.
            const QString id = QString("t%1").arg(i, 3, 10, QChar('0'));
            box.add(Mail(id + "m").thread(id).from("Alice <alice@exemple.fr>").subject("Sujet " + id).labels({"INBOX"}).text("Bonjour"));
        }
    }
    QList<GmailPage::Item> items(const QStringList& ids)
    {
        QList<GmailPage::Item> list;
        for (const auto& id : ids)
            list.push_back({id, std::nullopt});
        return list;
    }
    // Returns the ids in the order their rows arrived, with "-" in front where no conversation
    // came. waitFor() returns only when the call has ended, so the list captured by reference is
    // complete.
    QStringList summarise(const QStringList& ids, std::optional<MailFolder> folder = MailFolder::inbox)
    {
        QStringList delivered;
        test::waitFor(client.summaries(items(ids), folder, [&](const GmailPage::Item& item, const std::optional<Conversation>& row) {
            delivered.push_back(row ? item.id : u'-' + item.id);
        }));
        return delivered;
    }
    int batches() const { return static_cast<int>(box.served("batch").size()); }
    int plainThreadGets() const
    {
        int count = 0;
        // Threads asked for inside a batch are logged too and have to be left out here.
        for (const auto& request : box.served("threads/*"))
            count += request.inBatch ? 0 : 1;
        return count;
    }
};

}  // namespace

TEST_F(Listing, SummariesComeTenPerBatchAndAloneByPlainGet)
{
    // One more than a batch holds, which leaves a single thread over. That one goes out as a plain
    // GET, as a batch around one request would gain nothing.
    addInbox(11);
    QStringList ids;
    for (int i = 0; i < 11; ++i)
        ids.push_back(QString("t%1").arg(i, 3, 10, QChar('0')));
    EXPECT_EQ(summarise(ids), ids);
    EXPECT_EQ(batches(), 1);
    EXPECT_EQ(plainThreadGets(), 1);

    // Charged 10 units per thread: one batch of ten, one plain GET (a clock that stands still
    // keeps every charge in the window).
    GmailRequestPacer still(1000000, 1000, 60.0, dir.path() + "/still", [] { return 900000000.0; });
    // The fixture's own pacer cannot show this: its clock moves on by 1000 at every reading, far
    // beyond the 60 it is set up with, so the first charge would be out of the window by the
    // second.
    GmailClient stillClient("test-token", &HttpSession::shared(), &still, server.url());
    test::waitFor(stillClient.summaries(items(ids), MailFolder::inbox, [](const GmailPage::Item&, const std::optional<Conversation>&) {}));
    EXPECT_EQ(chargedUnits(dir.path() + "/still"), (QList<int>{100, 10}));
    // Each request asked only for the folder's headers.
    const ServedRequest first = box.served("threads/t000").first();
    EXPECT_EQ(first.queryValues("metadataHeaders"), (QStringList{"From", "Subject"}));
    EXPECT_EQ(first.queryValue("format"), "metadata");

    box.clearServed();
    // A thread that is not there is no error for the call. It is delivered without a conversation,
    // so the caller can remove its row.
    EXPECT_EQ(summarise({"gone"}), QStringList{"-gone"});
    EXPECT_EQ(summarise({}), QStringList());
    // Covers both calls above: one GET for "gone" and nothing at all for the empty list.
    EXPECT_EQ(box.served().size(), 1);
}

TEST_F(Listing, RefusedThreadsAreAskedAgainAfterThePause)
{
    addInbox(10);
    QStringList ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(QString("t%1").arg(i, 3, 10, QChar('0')));

    // The third part is refused with Retry-After 5: the pause is recorded before any row goes
    // out, the nine others come in order, then the third alone by a plain GET.
    box.fail("threads/t002", Fault::rateLimit("5"));
    QStringList delivered;
    QList<double> pauseAtDelivery;
    test::waitFor(client.summaries(items(ids), MailFolder::inbox, [&](const GmailPage::Item& item, const std::optional<Conversation>&) {
        delivered.push_back(item.id);
        // Read inside the callback, because a look after the call could not tell whether the pause
        // was recorded before the rows went out.
        pauseAtDelivery.push_back(lastPause());
    }));
    QStringList expected = ids;
    // The refused thread leaves its place at index 2 and comes last: t000, t001, t003 and so on to
    // t009, then t002.
    expected.removeAt(2);
    expected.push_back("t002");
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(pauseAtDelivery.first(), 5.0);
    EXPECT_EQ(batches(), 1);
    EXPECT_EQ(plainThreadGets(), 1);

    // Two threads refused three times: pauses 1, 2 and 4, then the call fails, the other rows
    // of the group delivered.
    box.clearServed();
    // The reason given makes this forbidden answer a rate limit, so it is tried again like t007.
    // The answer for a missing permission, also a forbidden one, ends the call at once in the next
    // test.
    box.fail("threads/t004", Fault::forbidden("userRateLimitExceeded"), 3);
    box.fail("threads/t007", Fault::rateLimit(), 3);
    delivered.clear();
    const GmailError error = expectThrow<GmailError>([&] {
        test::waitFor(client.summaries(items(ids), MailFolder::inbox,
                                       [&](const GmailPage::Item& item, const std::optional<Conversation>&) { delivered.push_back(item.id); }));
    });
    EXPECT_EQ(error.kind(), GmailError::Kind::RateLimited);
    // Ten threads less the two that stay refused.
    EXPECT_EQ(delivered.size(), 8);
    // The first batch holds ten threads, the second and third the two refused ones. Two are still
    // enough for a batch, so no plain GET is used.
    EXPECT_EQ(batches(), 3);
    EXPECT_EQ(lastPause(), 4.0);
}

TEST_F(Listing, SummaryFailuresEndTheCall)
{
    addInbox(4);
    const QStringList ids{"t000", "t001", "t002", "t003"};
    // `delivered` is the number of rows that go out before the failure. A bad part lets the rows
    // before it through: a fault on t002 gives 2, one on t003 gives 3. A fault in the batch
    // itself, such as a wrong number of parts, gives 0, because the parts can no longer be matched
    // to their threads.
    struct Case {
        const char* name;
        QString pattern;
        Fault fault;
        int delivered;
        std::function<bool(const std::exception&)> matches;
    } cases[] = {
        {"missing scope", "threads/t001", Fault::forbidden("insufficientPermissions"), 1,
         [](const std::exception& e) { auto* g = dynamic_cast<const GmailError*>(&e); return g && g->isStatus(403); }},
        {"server error", "threads/t002", Fault::serverError(500), 2,
         [](const std::exception& e) { auto* g = dynamic_cast<const GmailError*>(&e); return g && g->isStatus(500); }},
        {"other thread", "threads/t001", Fault::rewritten([](json::Json& j) { j["id"] = "t009"; }), 1,
         [](const std::exception& e) { auto* u = dynamic_cast<const UrlError*>(&e); return u && u->code() == UrlError::Code::BadServerResponse; }},
        {"not json", "threads/t000", Fault::notJson(), 0,
         [](const std::exception& e) { return dynamic_cast<const DecodingError*>(&e) != nullptr; }},
        {"wrong type", "threads/t003", Fault::rewritten([](json::Json& j) { j["messages"] = "x"; }), 3,
         [](const std::exception& e) { return dynamic_cast<const DecodingError*>(&e) != nullptr; }},
        {"cut part", "threads/t003", Fault::truncated(), 3,
         [](const std::exception& e) { return dynamic_cast<const DecodingError*>(&e) != nullptr; }},
        {"missing part", "batch", Fault::batchParts(-1), 0,
         [](const std::exception& e) { auto* u = dynamic_cast<const UrlError*>(&e); return u && u->code() == UrlError::Code::CannotParseResponse; }},
        {"extra part", "batch", Fault::batchParts(1), 0,
         [](const std::exception& e) { auto* u = dynamic_cast<const UrlError*>(&e); return u && u->code() == UrlError::Code::CannotParseResponse; }},
        {"related type", "batch", Fault::batchContentType("multipart/related; boundary=x"), 0,
         [](const std::exception& e) { auto* u = dynamic_cast<const UrlError*>(&e); return u && u->code() == UrlError::Code::CannotParseResponse; }},
        {"batch refused", "batch", Fault::serverError(503), 0,
         [](const std::exception& e) { auto* g = dynamic_cast<const GmailError*>(&e); return g && g->isStatus(503); }},
        {"expired", "batch", Fault::unauthorized(), 0,
         [](const std::exception& e) { auto* g = dynamic_cast<const GmailError*>(&e); return g && g->isStatus(401); }},
    };
    for (auto& c : cases) {
        // Clears what an earlier case may have left, so that each case meets its own fault only.
        box.clearFaults();
        box.fail(c.pattern, c.fault);
        int delivered = 0;
        try {
            test::waitFor(client.summaries(items(ids), MailFolder::inbox,
                                           [&](const GmailPage::Item&, const std::optional<Conversation>&) { ++delivered; }));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::exception& error) {
            EXPECT_TRUE(c.matches(error)) << c.name << ": " << error.what();
        }
        // Checked after the failure as well, since rows already handed out are not taken back.
        EXPECT_EQ(delivered, c.delivered) << c.name;
    }
}

TEST_F(Listing, ListingDropsExcludedRepeatedAndForeignThreads)
{
    addInbox(3);
    // Gmail lists the thread for the archive, but it has a received message in the inbox.
    box.add(Mail("a1").thread("arch").labels({}).from("Bob <bob@exemple.fr>"));
    // The second message puts the thread in the inbox, though its first one has no label. The
    // inbox listing must show the thread and the archive must not.
    box.add(Mail("a2").thread("arch").labels({"INBOX"}).from("Bob <bob@exemple.fr>"));
    box.add(Mail("b1").thread("old").labels({}).from("Bob <bob@exemple.fr>"));

    UpdateLog log;
    // The set holds threads the caller already has, here t001, which must not be listed or
    // reported again.
    ConversationPage page = test::waitFor(client.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox),
                                                                   std::nullopt, {"t001"}, log.callback()));
    // Newest first: "arch" was added after the numbered threads. "old" has no inbox message and
    // t001 was excluded.
    EXPECT_EQ(rowIds(page.conversations), (QStringList{"arch", "t002", "t000"}));
    EXPECT_EQ(log.seen, rowIds(page.conversations));
    EXPECT_FALSE(page.nextPageToken);
    const ServedRequest list = box.served("threads").first();
    // Compares the whole query, so a first page must not send a page token, not even an empty one.
    EXPECT_EQ(list.query, (QList<std::pair<QString, QString>>{{"labelIds", "INBOX"}, {"maxResults", "50"}}));

    page = test::waitFor(client.listConversations(MailFolder::archived, GmailClient::listFilter(MailFolder::archived),
                                                  std::nullopt, {}, log.callback()));
    // Gmail's filter lets both threads through, and "arch" is dropped only once its summary shows
    // the inbox message. The check on labels therefore cannot be left to the query.
    EXPECT_EQ(rowIds(page.conversations), QStringList{"old"});

    // A page that names a thread twice and gives back the token it was asked with.
    server.enqueue("GET", "/gmail/v1/users/me/threads",
                   ScriptedResponse::json(200, R"({"threads":[{"id":"t000"},{"id":"t000"},{"id":"zz"}],"nextPageToken":"T"})"));
    box.clearServed();
    page = test::waitFor(client.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox), "T", {}, {}));
    EXPECT_EQ(rowIds(page.conversations), QStringList{"t000"});
    // The answer gives back "T", the token it was asked with. Following it would fetch the same
    // page for ever, so it counts as no further page.
    EXPECT_FALSE(page.nextPageToken);
    // The thread is named twice but fetched once. "zz" is unknown to the mailbox and gives no row.
    EXPECT_EQ(box.served("threads/t000").size(), 1);

    // An empty token means the same as none: there is no next page.
    server.enqueue("GET", "/gmail/v1/users/me/threads", ScriptedResponse::json(200, R"({"threads":[{"id":"t000"}],"nextPageToken":""})"));
    EXPECT_FALSE(test::waitFor(client.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox), std::nullopt, {}, {})).nextPageToken);
    // An entry without an id cannot be fetched, and the page is refused rather than the entry
    // skipped.
    server.enqueue("GET", "/gmail/v1/users/me/threads", ScriptedResponse::json(200, R"({"threads":[{"snippet":"x"}]})"));
    EXPECT_THROW(test::waitFor(client.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox), std::nullopt, {}, {})),
                 DecodingError);
}

TEST_F(Listing, SynchronisationWithoutCursorListsAfresh)
{
    // More than one page of 50, so a token for the remaining 10 must come back.
    addInbox(60);
    UpdateLog log;
    auto [page, cursor] = test::waitFor(client.synchronize(MailFolder::inbox, std::nullopt, {}, std::nullopt, std::nullopt, log.callback()));
    EXPECT_EQ(page.conversations.size(), 50);
    EXPECT_TRUE(page.nextPageToken);
    // The cursor is the mailbox's present history id, read from the profile. The next
    // synchronisation starts from it.
    EXPECT_EQ(cursor, box.historyId());
    EXPECT_EQ(box.served("profile").size(), 1);
    EXPECT_EQ(log.seen.size(), 50);

    box.clearServed();
    // The caller brings a cursor for the fresh listing, so the profile need not be asked and "42"
    // comes back unchanged.
    auto second = test::waitFor(client.synchronize(MailFolder::inbox, std::nullopt, {}, std::nullopt, QString("42"), {}));
    EXPECT_EQ(second.second, "42");
    EXPECT_TRUE(box.served("profile").isEmpty());
}

TEST_F(Listing, SynchronisationRefetchesOnlyChangedThreads)
{
    addInbox(3);
    // In the inbox but also in the trash, so the first listing leaves it out. It matters further
    // down, when the trash label goes.
    box.add(Mail("s1").thread("trashed").labels({"INBOX", "TRASH"}).from("Carole <carole@exemple.fr>"));
    box.add(Mail("n1").thread("noise").labels({"SENT"}).to("x@exemple.fr"));
    auto [initial, cursor] = test::waitFor(client.synchronize(MailFolder::inbox, std::nullopt, {}, std::nullopt, std::nullopt, {}));
    ASSERT_EQ(rowIds(initial.conversations), (QStringList{"t002", "t001", "t000"}));

    // Nothing changed: one history page, the caller's rows and token come back.
    box.clearServed();
    // The caller's token "P" marks how far its list reaches. It must survive a synchronisation
    // that lists nothing, or the later pages could no longer be loaded.
    auto same = test::waitFor(client.synchronize(MailFolder::inbox, cursor, initial.conversations, QString("P"), std::nullopt, {}));
    EXPECT_EQ(rowIds(same.first.conversations), rowIds(initial.conversations));
    EXPECT_EQ(same.first.nextPageToken, "P");
    EXPECT_EQ(box.served().size(), 1);

    // A new inbox thread, one read, one archived, a sent-only thread, and a thread restored from
    // the trash (which must come back although it was not in the list).
    box.add(Mail("new1").thread("new").labels({"INBOX", "UNREAD"}).from("Denis <denis@exemple.fr>"));
    // The first list adds labels and the second removes them: t000 leaves the inbox, and on the
    // next line t001 becomes unread.
    box.modifyThread("t000", {}, {"INBOX"});
    box.modifyThread("t001", {"UNREAD"}, {});
    box.add(Mail("n2").thread("noise").labels({"SENT"}).to("x@exemple.fr"));
    // The thread was not in the caller's rows, so it can only be found through the removal of the
    // label in the history.
    box.removeLabels("s1", {"TRASH"});
    box.clearServed();
    UpdateLog log;
    auto [merged, next] = test::waitFor(client.synchronize(MailFolder::inbox, cursor, initial.conversations, std::nullopt, std::nullopt, log.callback()));
    // Changed threads are fetched in ascending id order.
    EXPECT_EQ(log.seen, (QStringList{"new", "-t000", "t001", "trashed"}));
    // Sorted because this check is about which rows are there, not about their order.
    QStringList ids = rowIds(merged.conversations);
    ids.sort();
    // t002 did not change and is kept from the caller's rows without a fetch, while t000 is gone.
    EXPECT_EQ(ids, (QStringList{"new", "t001", "t002", "trashed"}));
    EXPECT_EQ(next, box.historyId());
    // The loop passes quietly if t001 is absent, but the check on the ids above has already shown
    // that it is there.
    for (const auto& row : merged.conversations)
        if (row.id == "t001") {
            EXPECT_TRUE(row.unread);
        }
    // A sent message in a thread the inbox does not show must not cost a request.
    EXPECT_TRUE(box.served("threads/noise").isEmpty());
}

TEST_F(Listing, ExpiredHistoryAndLoopingPagesOfHistory)
{
    addInbox(2);
    // Taken before the change below, so that there is something in the history that this cursor
    // would have to read.
    const QString old = box.historyId();
    box.touch("t000m");
    box.expireHistory();
    UpdateLog log;
    auto [page, cursor] = test::waitFor(client.synchronize(MailFolder::inbox, old, {}, std::nullopt, QString("77"), log.callback()));
    EXPECT_EQ(rowIds(page.conversations), (QStringList{"t001", "t000"}));
    // The expired cursor leads to a fresh listing, which takes the cursor offered by the caller.
    EXPECT_EQ(cursor, "77");

    // Summaries answered 404 as a whole also mean listing afresh, with a new profile cursor.
    const QString before = box.historyId();
    box.add(Mail("x1").thread("x").labels({"INBOX"}));
    // Two new threads are needed: a single one would be fetched by a plain GET and never meet the
    // fault set on "batch".
    box.add(Mail("y1").thread("y").labels({"INBOX"}));
    box.fail("batch", Fault::httpStatus(404, "notFound"));
    box.clearServed();
    auto relisted = test::waitFor(client.synchronize(MailFolder::inbox, before, {}, std::nullopt, std::nullopt, {}));
    // The relisting returns everything in the inbox, newest first, and not just the two threads
    // the history named.
    EXPECT_EQ(rowIds(relisted.first.conversations), (QStringList{"y", "x", "t001", "t000"}));
    EXPECT_EQ(relisted.second, box.historyId());
    EXPECT_EQ(box.served("profile").size(), 1);

    // A history page token that comes round again.
    const QByteArray looping = R"({"history":[{"id":"1","messages":[{"id":"m","threadId":"t000"}]}],"nextPageToken":"R","historyId":"5"})";
    // The first answer gives the token R, and the second, asked with R, gives R again. Without a
    // check on tokens already followed the reading would not end.
    server.enqueue("GET", "/gmail/v1/users/me/history", ScriptedResponse::json(200, looping));
    server.enqueue("GET", "/gmail/v1/users/me/history", ScriptedResponse::json(200, looping));
    int records = 0;
    const UrlError error = expectThrow<UrlError>([&] {
        test::waitFor(client.readHistory("1", "history,nextPageToken,historyId", {}, [&](const HistoryPage::Record&) { ++records; }));
    });
    EXPECT_EQ(error.code(), UrlError::Code::BadServerResponse);
    // The records of both pages are handed over before the repeat is noticed, so a caller must be
    // ready for a failure after it has received records.
    EXPECT_EQ(records, 2);

    // A label change that does not say which message it concerns cannot be tied to a thread, and
    // leaving it out would lose a change.
    server.enqueue("GET", "/gmail/v1/users/me/history", ScriptedResponse::json(200, R"({"history":[{"labelsAdded":[{"labelIds":["X"]}]}],"historyId":"5"})"));
    EXPECT_THROW(test::waitFor(client.changedThreads("1", MailFolder::inbox, {})), DecodingError);
    // The empty token makes this the last page, yet it has no `historyId`, so there is no new
    // cursor to go on from.
    server.enqueue("GET", "/gmail/v1/users/me/history", ScriptedResponse::json(200, R"({"history":[],"nextPageToken":""})"));
    EXPECT_THROW(test::waitFor(client.changedThreads("1", MailFolder::inbox, {})), DecodingError);
}

TEST(HistoryRules, ChangedThreadsPerFolder)
{
    // Wraps one record in a page so that it passes through the real decoder. The record is
    // returned by value, which matters because the decoded page is a temporary.
    const auto record = [](const char* json) {
        return HistoryPage::decode(QByteArray(R"({"historyId":"1","history":[)") + json + "]}").history->first();
    };
    // Each row is one record, the folder being synchronised and the threads it already shows. A
    // change counts when it can bring a thread into the folder or alter a row shown there.
    // Removing INBOX concerns the archive, which gains the thread, but not an inbox that does not
    // show it. Removing TRASH or SPAM counts even for an unknown thread, since it may come back.
    struct Case {
        const char* record;
        MailFolder folder;
        // The same UNREAD change gives nothing when `known` is empty and "a" when it holds "a": a
        // thread that is not listed has no row to refresh.
        QSet<QString> known;
        // The plain `messages` list is used only when no detailed list is present. Even an empty
        // `labelsAdded` beside it gives no thread. Entries without a thread id are passed over.
        QSet<QString> expected;
    } cases[] = {
        {R"({"messagesAdded":[{"message":{"threadId":"a","labelIds":["INBOX","UNREAD"]}}]})", MailFolder::inbox, {}, {"a"}},
        {R"({"messagesAdded":[{"message":{"threadId":"a","labelIds":["INBOX","SENT"]}}]})", MailFolder::inbox, {}, {}},
        {R"({"messagesAdded":[{"message":{"threadId":"a"}}]})", MailFolder::archived, {}, {"a"}},
        {R"({"labelsAdded":[{"message":{"threadId":"a"},"labelIds":["INBOX"]}]})", MailFolder::inbox, {}, {"a"}},
        {R"({"labelsAdded":[{"message":{"threadId":"a"},"labelIds":["UNREAD"]}]})", MailFolder::inbox, {}, {}},
        {R"({"labelsAdded":[{"message":{"threadId":"a"},"labelIds":["UNREAD"]}]})", MailFolder::inbox, {"a"}, {"a"}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"},"labelIds":["INBOX"]}]})", MailFolder::inbox, {}, {}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"},"labelIds":["TRASH"]}]})", MailFolder::inbox, {}, {"a"}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"},"labelIds":["SPAM"]}]})", MailFolder::sent, {}, {"a"}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"},"labelIds":["INBOX"]}]})", MailFolder::sent, {}, {}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"},"labelIds":["INBOX"]}]})", MailFolder::archived, {}, {"a"}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"},"labelIds":["UNREAD"]}]})", MailFolder::archived, {}, {}},
        {R"({"labelsRemoved":[{"message":{"threadId":"a"}}]})", MailFolder::archived, {}, {}},
        {R"({"messagesDeleted":[{"message":{"threadId":"a"}}]})", MailFolder::archived, {}, {"a"}},
        {R"({"messagesDeleted":[{"message":{"threadId":"a"}}]})", MailFolder::inbox, {}, {}},
        {R"({"labelsAdded":[{"message":{"threadId":"a"},"labelIds":["STARRED"]}]})", MailFolder::archived, {}, {}},
        {R"({"messages":[{"threadId":"a"},{"threadId":"b"},{"id":"x"}]})", MailFolder::sent, {}, {"a", "b"}},
        {R"({"messages":[{"threadId":"a"}],"labelsAdded":[]})", MailFolder::sent, {}, {}},
        {R"({"messagesAdded":[{"message":{"labelIds":["INBOX"]}}]})", MailFolder::inbox, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record(c.record).changedThreads(c.folder, c.known), c.expected) << c.record << " " << int(c.folder);
}

TEST_F(Listing, FurtherPagesFollowEmptyPagesAndRestartOnRefusedTokens)
{
    // Makes five pages: four of 50 and a last one of 30.
    addInbox(230);
    QSet<QString> firstThree;  // the newest 150 threads
    for (int i = 80; i < 230; ++i)
        firstThree.insert(QString("t%1").arg(i, 3, 10, QChar('0')));

    UpdateLog log;
    ConversationPage page = test::waitFor(client.moreConversations(MailFolder::inbox, std::nullopt, firstThree, log.callback()));
    // The first three pages hold only threads the caller knows, so they are walked past, and the
    // fourth brings t079 down to t030.
    EXPECT_EQ(box.served("threads").size(), 4);
    EXPECT_EQ(page.conversations.size(), 50);
    EXPECT_EQ(page.conversations.first().id, "t079");
    // t029 down to t000 are still to come.
    EXPECT_TRUE(page.nextPageToken);

    // A page asked by token is returned as it is, even empty.
    const QString token = *page.nextPageToken;
    box.clearServed();
    // Every thread is known now, so no page can bring a row any more.
    QSet<QString> all = firstThree;
    for (int i = 0; i < 80; ++i)
        all.insert(QString("t%1").arg(i, 3, 10, QChar('0')));
    // With a token the caller asks for one given page. It gets that page without rows, and
    // deciding to go on is left to it.
    page = test::waitFor(client.moreConversations(MailFolder::inbox, token, all, {}));
    EXPECT_TRUE(page.conversations.isEmpty());
    EXPECT_EQ(box.served("threads").size(), 1);

    // A refused token starts again from the first page and follows pages until a row comes.
    box.expirePageTokens();
    box.clearServed();
    page = test::waitFor(client.moreConversations(MailFolder::inbox, token, firstThree, {}));
    // One request for the refused token, then four from the first page up to the one that brings
    // t079.
    EXPECT_EQ(box.served("threads").size(), 5);
    EXPECT_EQ(page.conversations.first().id, "t079");

    // Empty pages leading round to a token already followed.
    box.setPageTokensLoop(true);
    // All threads are known, so no row can stop the walk. The repeated token has to end it, as the
    // requests would otherwise go on without end.
    const UrlError error = expectThrow<UrlError>([&] { test::waitFor(client.moreConversations(MailFolder::inbox, std::nullopt, all, {})); });
    EXPECT_EQ(error.code(), UrlError::Code::BadServerResponse);
}

// Threads the list names but whose rows Gmail answers 404 for (deleted in between, or a broken
// server or proxy): the page names them, the next synchronisation asks for them once more, and a
// page of nothing else is not walked past.
TEST_F(Listing, RowsThatCouldNotBeReadAreNamedAndAskedAgain)
{
    addInbox(5);
    box.fail("threads/t003", Fault::httpStatus(404, "notFound"));
    box.fail("threads/t001", Fault::httpStatus(404, "notFound"));
    auto [page, cursor] = test::waitFor(client.synchronize(MailFolder::inbox, std::nullopt, {}, std::nullopt, std::nullopt, {}));
    EXPECT_EQ(rowIds(page.conversations), (QStringList{"t004", "t002", "t000"}));
    // In the order of the listing, newest first. The page names them so that the caller can pass
    // them to the next synchronisation.
    EXPECT_EQ(page.unreadable, (QStringList{"t003", "t001"}));

    // Nothing changed in the history: only the threads asked for again are fetched, and come back.
    UpdateLog log;
    // The last argument adds these threads to those the history names. Each fault was set for one
    // answer only, so this time both can be read.
    auto [merged, next] = test::waitFor(client.synchronize(MailFolder::inbox, cursor, page.conversations, std::nullopt,
                                                           std::nullopt, log.callback(), page.unreadable));
    // Ascending order again, though the page named t003 first.
    EXPECT_EQ(log.seen, (QStringList{"t001", "t003"}));
    QStringList ids = rowIds(merged.conversations);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"t000", "t001", "t002", "t003", "t004"}));
    EXPECT_TRUE(merged.unreadable.isEmpty());

    // Asked again and answered 404 again: gone, and not named any more.
    log.seen.clear();
    // No such thread exists, so the second attempt fails as well.
    auto [kept, last] = test::waitFor(client.synchronize(MailFolder::inbox, next, merged.conversations, std::nullopt,
                                                         std::nullopt, log.callback(), {"gone"}));
    // Reported as a removal, so the host can drop a row it may still show. Being named again would
    // have it asked for at every synchronisation.
    EXPECT_EQ(log.seen, QStringList{"-gone"});
    EXPECT_EQ(kept.conversations.size(), 5);
    EXPECT_TRUE(kept.unreadable.isEmpty());
}

TEST_F(Listing, FurtherPagesStopAtAPageWhoseRowsAllFailed)
{
    addInbox(120);
    // Exactly as many faults as a page has threads: all rows of the first page fail, while a
    // second page would be readable. A walk that went on would therefore be noticed.
    box.fail("threads/*", Fault::httpStatus(404, "notFound"), GmailPage::pageSize);
    const ConversationPage page = test::waitFor(client.moreConversations(MailFolder::inbox, std::nullopt, {}, {}));
    EXPECT_TRUE(page.conversations.isEmpty());
    // An assertion because `first()` below needs a list that is not empty.
    ASSERT_EQ(page.unreadable.size(), GmailPage::pageSize);
    EXPECT_EQ(page.unreadable.first(), "t119");
    EXPECT_TRUE(page.nextPageToken);
    // The page has no rows, yet the walk stops here, unlike on a page of known threads. Going on
    // would pass over fifty threads the caller has never seen, and with a broken server could go
    // through the whole mailbox.
    EXPECT_EQ(box.served("threads").size(), 1);
}

TEST_F(Listing, SearchFollowsEmptyPagesAndRestartsOnce)
{
    box.add(Mail("m1").thread("hit").from("Alice <alice@exemple.fr>").subject("Facture").labels({"INBOX"}));
    box.add(Mail("m2").thread("sent").to("Alice <alice@exemple.fr>").subject("Réponse").labels({"SENT"}));
    box.add(Mail("m3").thread("miss").from("Bob <bob@exemple.fr>").subject("Autre").labels({"INBOX"}));
    // Matches the address but is only a draft, so it must not appear among the results.
    box.add(Mail("m4").thread("draft").to("alice@exemple.fr").labels({"DRAFT"}));
    // make() returns an optional. It is dereferenced at once because this text is known to give a
    // search.
    const MailSearch search = *MailSearch::make(u"alice");

    ConversationPage page = test::waitFor(client.search(search, std::nullopt, {}));
    // Newest first, from the inbox and the sent mail alike. The two checks below show that each
    // row tells whether it is in the inbox.
    EXPECT_EQ(rowIds(page.conversations), (QStringList{"sent", "hit"}));
    EXPECT_EQ(page.conversations[0].isInInbox, false);
    EXPECT_EQ(page.conversations[1].isInInbox, true);
    EXPECT_EQ(box.served("threads").first().queryValue("q"), search.gmailQuery());
    // All five headers were asked for.
    EXPECT_EQ(box.served("threads/hit").first().queryValues("metadataHeaders").size(), 5);

    // An empty first page without a token comes back as it is.
    EXPECT_TRUE(test::waitFor(client.search(*MailSearch::make(u"personne"), std::nullopt, {})).conversations.isEmpty());

    // A refused token: one restart from the first page; a second 400 is passed on.
    box.clearServed();
    page = test::waitFor(client.search(search, QString("stale"), {}));
    EXPECT_EQ(page.conversations.size(), 2);
    // The refused request and one more without the token.
    EXPECT_EQ(box.served("threads").size(), 2);
    // The second fault hits the restart itself. It is passed on, because starting again each time
    // would not end while Gmail keeps refusing.
    box.fail("threads", Fault::httpStatus(400, "invalidArgument"), 2);
    const GmailError error = expectThrow<GmailError>([&] { test::waitFor(client.search(search, QString("stale"), {})); });
    EXPECT_TRUE(error.isStatus(400));

    // T empty pointing to U empty pointing back to T: two requests, then a bad answer.
    server.enqueue("GET", "/gmail/v1/users/me/threads", ScriptedResponse::json(200, R"({"nextPageToken":"U"})"));
    server.enqueue("GET", "/gmail/v1/users/me/threads", ScriptedResponse::json(200, R"({"nextPageToken":"T"})"));
    server.clearRequests();
    const UrlError loop = expectThrow<UrlError>([&] { test::waitFor(client.search(search, QString("T"), {})); });
    EXPECT_EQ(loop.code(), UrlError::Code::BadServerResponse);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(Listing, NewMailChecks)
{
    // Taken before the messages are added, so that all of them lie after it in the history.
    const QString cursor = box.historyId();
    // The comma stands inside quotes and belongs to the name. The subject is folded over two
    // lines, which must read as one.
    box.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).from("\"Dupont, Jean\" <jean@exemple.fr>").subject("Premier\r\n  essai"));
    box.add(Mail("m2").thread("t2").labels({"SENT"}));
    // Mail sent to oneself carries both labels and still counts as an arrival. Its blank subject
    // and missing sender lead to the replacement texts checked below.
    box.add(Mail("m3").thread("t3").labels({"INBOX", "SENT"}).subject("   "));
    box.add(Mail("m4").thread("t4").labels({"INBOX"}).withoutMessageId());
    // The history still says that m4 arrived in the inbox. It is therefore among the arrivals, and
    // only reading the message shows that it is in the trash.
    box.modifyThread("t4", {"TRASH"}, {});

    const InboxArrivals arrivals = test::waitFor(client.inboxArrivals(cursor));
    // m2 was only sent. The ids follow the order of arrival.
    EXPECT_EQ(arrivals.ids, (QStringList{"m1", "m3", "m4"}));
    EXPECT_EQ(arrivals.cursor, box.historyId());
    const ServedRequest history = box.served("history").first();
    EXPECT_EQ(history.queryValue("labelId"), "INBOX");
    EXPECT_EQ(history.queryValue("historyTypes"), "messageAdded");

    const auto first = test::waitFor(client.incomingMail("m1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sender, "Dupont, Jean");
    EXPECT_EQ(first->subject, "Premier essai");
    const auto self = test::waitFor(client.incomingMail("m3"));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->subject, "Sans objet");
    EXPECT_EQ(self->sender, "Expéditeur inconnu");
    // No result means there is nothing to announce: m2 was never received, m4 is in the trash and
    // "gone" does not exist. None of the three is an error.
    EXPECT_FALSE(test::waitFor(client.incomingMail("m2")));
    EXPECT_FALSE(test::waitFor(client.incomingMail("m4")));
    EXPECT_FALSE(test::waitFor(client.incomingMail("gone")));
    // A notification's subject reads in the order its characters are stored, as the list shows it.
    box.add(Mail("m5").thread("t5").labels({"INBOX"}).from("a@exemple.fr").subject(QString::fromUtf8("Votre facture invoice\u202Egpj.exe")));
    // The character U+202E reverses what follows it on screen, so "gpj.exe" would read as
    // "exe.jpg". It is removed and the letters keep their stored order.
    EXPECT_EQ(test::waitFor(client.incomingMail("m5"))->subject, "Votre facture invoicegpj.exe");

    // The answer is for another message than the one asked for. It is refused, as the notification
    // would otherwise describe the wrong mail.
    box.fail("messages/m1", Fault::rewritten([](json::Json& j) { j["id"] = "m2"; }));
    EXPECT_THROW(test::waitFor(client.incomingMail("m1")), UrlError);

    // The same id twice in the feed appears once; an expired cursor is passed on.
    server.enqueue("GET", "/gmail/v1/users/me/history",
                   ScriptedResponse::json(200, R"({"history":[{"messagesAdded":[{"message":{"id":"a"}},{"message":{}},{"message":{"id":"a"}}]},)"
                                               R"({"messagesAdded":[{"message":{"id":"b"}},{"message":{"id":"a"}}]}],"historyId":"9"})"));
    // "a" keeps its first place, and the entry without an id is skipped.
    EXPECT_EQ(test::waitFor(client.inboxArrivals("1")).ids, (QStringList{"a", "b"}));
    box.expireHistory();
    // A new-mail check has no listing to fall back on, unlike a synchronisation. The caller has to
    // see the 404 and take a new cursor.
    const GmailError expired = expectThrow<GmailError>([&] { test::waitFor(client.inboxArrivals(cursor)); });
    EXPECT_TRUE(expired.isStatus(404));
}

// A list answer that holds far more than the fifty threads asked for (a broken proxy or server):
// only fifty are read and summarised; one too large to be a list is refused before it fills memory.
TEST_F(Listing, AnAnswerLargerThanAskedIsCutOrRefused)
{
    addInbox(3);
    // Adds entries behind the real ones. The mailbox has no threads with these ids, so each that
    // is asked for costs a request and gives no row.
    const auto padded = [](int extra) {
        return Fault::rewritten([extra](json::Json& answer) {
            for (int i = 0; i < extra; ++i)
                answer["threads"].push_back(json::Json{{"id", "x" + std::to_string(i)}, {"snippet", ""}});
        });
    };
    box.fail("threads", padded(2000));
    const ConversationPage page = test::waitFor(
        client.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox), std::nullopt, {}, {}));
    // The three real threads come first in the answer and so lie within the part that is read.
    EXPECT_EQ(page.conversations.size(), 3);
    const auto summaries = [this] {
        qsizetype count = 0;
        // The pattern also brings in the listing request itself, which is left out so that only
        // the threads are counted.
        for (const ServedRequest& request : box.served("threads/*"))
            count += request.route != "threads" ? 1 : 0;
        return count;
    };
    // Three real threads and 47 of the added ones. The other 1953 are never asked for.
    EXPECT_EQ(summaries(), GmailPage::pageSize);

    // About 1.4 MB of ids.
    box.clearServed();
    box.fail("threads", padded(60000));
    const UrlError error = expectThrow<UrlError>([&] {
        test::waitFor(client.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox),
                                               std::nullopt, {}, {}));
    });
    EXPECT_EQ(error.code(), UrlError::Code::BadServerResponse);
    // The refusal comes before any thread is fetched, so not even the first fifty are asked for.
    EXPECT_EQ(summaries(), 0);
}

TEST(GmailPages, DecodingReadsNoMoreThanAPage)
{
    QByteArray list = R"({"threads":[)";
    QByteArray history = R"({"historyId":"9","history":[)";
    for (int i = 0; i < 600; ++i) {
        // The comma goes before every entry but the first, which keeps the JSON valid.
        list += (i ? "," : "") + QByteArray(R"({"id":"t)") + QByteArray::number(i) + "\"}";
        history += (i ? "," : "") + QByteArray(R"({"messages":[{"threadId":"t)") + QByteArray::number(i) + "\"}]}";
    }
    // The token stands after all 600 entries, so the decoder has to get past those it drops and
    // still find it.
    list += R"(],"nextPageToken":"p2"})";
    history += "]}";
    const GmailPage page = GmailPage::decode(list);
    ASSERT_EQ(page.threads.size(), GmailPage::pageSize);
    // Counting starts at t0, so the fiftieth and last entry kept is t49.
    EXPECT_EQ(page.threads.last().id, "t49");
    EXPECT_EQ(page.nextPageToken, "p2");
    ASSERT_EQ(HistoryPage::decode(history).history->size(), HistoryPage::pageSize);
}
