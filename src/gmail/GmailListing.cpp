/*
 * Brings conversation lists up to date and looks for new mail. A list is built in two steps: a
 * listing or the mailbox history yields thread ids, then the threads themselves are fetched in
 * groups and turned into rows that go to a receiver as they come. History ids serve as cursors: a
 * reader gets the changes since its cursor together with the next cursor, and an expired one leads
 * back to a full listing. Requests go through the client's paced transport, and the larger answers
 * are decoded on the thread pool. Receivers write into locals of the awaiting coroutine, which
 * therefore has to await the call it hands them to.
 */
#include "gmail/Gmail.h"

#include "gmail/GmailBatch.h"
#include "gmail/MailSender.h"
#include "model/MailEnvelope.h"
#include "model/TextDirection.h"
#include "platform/Concurrent.h"

#include <algorithm>
#include <exception>

namespace veltrona {

namespace {

using Priority = GmailRequestPacer::Priority;

constexpr int profileUnits = gmailCost::getProfile;
constexpr int historyUnits = gmailCost::historyList;
constexpr int listUnits = gmailCost::threadsList;
constexpr int summaryUnits = gmailCost::threadsGet;
constexpr int incomingUnits = gmailCost::messagesGet;
// Twenty-five threads go out as exchanges of ten, ten and five.
constexpr int summariesPerExchange = 10;
const QString pageSize = QString::number(GmailPage::pageSize);
const QString historyPageSize = QString::number(HistoryPage::pageSize);

// Gmail returns just the fields named here, so a decoder that starts to read another field needs
// it added. The thread id is asked for because the answer is checked against the item it was
// requested for.
const QString summaryFields = QStringLiteral("id,snippet,messages(id,internalDate,labelIds,snippet,payload/headers)");
const QString syncHistoryFields = QStringLiteral(
    "history(messages/threadId,messagesAdded/message(threadId,labelIds),messagesDeleted/message/threadId,"
    "labelsAdded(message/threadId,labelIds),labelsRemoved(message/threadId,labelIds)),nextPageToken,historyId");
// Arrivals need message ids alone; historyId stays in the selection because the page decoder
// requires it.
const QString arrivalHistoryFields = QStringLiteral("history/messagesAdded/message/id,nextPageToken,historyId");

// ---- decoding ----

HistoryPage::Record::Message historyMessage(const json::Json& object)
{
    // The members are optional because the field selections differ: an arrival carries an id
    // without a thread, a synchronisation record a thread without a message id.
    json::requireObject(object);
    HistoryPage::Record::Message message;
    message.id = json::optionalString(object, "id");
    message.threadId = json::optionalString(object, "threadId");
    message.labelIds = json::optionalStrings(object, "labelIds");
    return message;
}

// An absent list stays distinct from an empty one, since changedThreads falls back to the plain
// message list only when the four event lists are all absent.
std::optional<QList<HistoryPage::Record::Event>> historyEvents(const json::Json& record, const char* key)
{
    const json::Json* list = json::optionalArray(record, key);
    if (!list)
        return std::nullopt;
    QList<HistoryPage::Record::Event> events;
    for (const auto& item : *list) {
        json::requireObject(item);
        events.push_back({historyMessage(json::requiredObject(item, "message")), json::optionalStrings(item, "labelIds")});
    }
    return events;
}

// A search is read while the user waits for its answer, as a letter is: its requests may use the
// reserve that the requests nobody waits for (folder loads, the helper's checks) leave free, or a
// search typed after opening a few folders would wait for most of a minute.
Priority priorityOf(const std::optional<MailFolder>& folder)
{
    return folder ? Priority::Normal : Priority::High;
}

// What one thread's answer inside a group of summaries comes to, worked out on the pool.
struct SummaryOutcome {
    // Deliver also covers a thread that is gone, with an empty row. Refused threads are asked for
    // again, and Failed ones end the operation with the stored error.
    enum class Kind { Deliver, Refused, Failed };
    Kind kind = Kind::Deliver;
    bool missing = false;  // answered 404
    std::optional<Conversation> row;
    std::optional<double> retryAfter;
    std::exception_ptr error;
};

// A thread that cannot be decoded is recorded as an error and not thrown, so the rows before it in
// the group still reach the receiver.
SummaryOutcome summaryOutcome(const GmailBatch::Part& part, const GmailPage::Item& item, std::optional<MailFolder> folder)
{
    SummaryOutcome outcome;
    const auto refused = [&] {
        outcome.kind = SummaryOutcome::Kind::Refused;
        auto header = part.headers.constFind(QStringLiteral("retry-after"));
        // A header that cannot be read counts as 0, which cannot shorten the wait because the
        // caller takes the maximum with its own backoff of at least 1.
        if (header != part.headers.constEnd())
            outcome.retryAfter = GmailClient::retryDelay(*header).value_or(0);
    };
    const auto failed = [&](std::exception_ptr error) {
        outcome.kind = SummaryOutcome::Kind::Failed;
        outcome.error = std::move(error);
    };
    switch (part.status) {
    case 200:
        try {
            const GmailThread thread = GmailThread::decode(part.body);
            // Batch parts are matched by position, so this check keeps one thread's answer from
            // being shown as another's row.
            if (thread.id != item.id)
                throw UrlError(UrlError::Code::BadServerResponse);
            outcome.row = thread.conversation(folder, item.snippet);
        } catch (...) {
            failed(std::current_exception());
        }
        break;
    case 404:
        outcome.missing = true;
        break;
    case 429:
        refused();
        break;
    // Gmail uses 403 both for rate limits and for real refusals, and the body decides between
    // them. A body that cannot be decoded counts as a real refusal.
    case 403: {
        const auto forbidden = GmailClient::Forbidden::decode(part.body);
        if (forbidden && forbidden->rateLimited())
            refused();
        else
            failed(std::make_exception_ptr(GmailError::status(403)));
        break;
    }
    default:
        failed(std::make_exception_ptr(GmailError::status(part.status)));
    }
    return outcome;
}

// Outcomes stand in the order of the pending items. The batch decoder throws unless it finds
// exactly as many parts as there are items, so indexing the parts stays in range.
QList<SummaryOutcome> summaryOutcomes(const HttpResponse& response, const QList<GmailPage::Item>& pending,
                                      std::optional<MailFolder> folder)
{
    QList<GmailBatch::Part> parts;
    if (pending.size() == 1) {
        // A plain GET: its answer is the one part, without part headers.
        parts.push_back(GmailBatch::Part{response.status, {}, response.body});
    } else {
        const auto contentType = response.header("Content-Type");
        parts = GmailBatch::decode(response.body,
                                   contentType ? std::optional<QString>(QString::fromLatin1(*contentType)) : std::nullopt,
                                   static_cast<int>(pending.size()));
    }
    QList<SummaryOutcome> outcomes;
    outcomes.reserve(pending.size());
    for (qsizetype i = 0; i < pending.size(); ++i)
        outcomes.push_back(summaryOutcome(parts[i], pending[i], folder));
    return outcomes;
}

}  // namespace

GmailPage GmailPage::decode(const QByteArray& body)
{
    const json::Json root = json::parse(body);
    json::requireObject(root);
    GmailPage page;
    // A missing "threads" array is an empty page, not an error. Entries beyond the page size asked
    // for are ignored.
    if (const json::Json* threads = json::optionalArray(root, "threads")) {
        for (const auto& item : *threads) {
            if (page.threads.size() == pageSize)
                break;
            json::requireObject(item);
            page.threads.push_back({json::requiredString(item, "id"), json::optionalString(item, "snippet")});
        }
    }
    page.nextPageToken = json::optionalString(root, "nextPageToken");
    return page;
}

MailboxProfile MailboxProfile::decode(const QByteArray& body)
{
    const json::Json root = json::parse(body);
    return {json::requiredString(root, "historyId"), json::requiredString(root, "emailAddress")};
}

HistoryPage HistoryPage::decode(const QByteArray& body)
{
    const json::Json root = json::parse(body);
    json::requireObject(root);
    HistoryPage page;
    if (const json::Json* history = json::optionalArray(root, "history")) {
        QList<Record> records;
        // The reservation is capped like the loop below, so the length of the received array does
        // not decide how much is allocated.
        records.reserve(std::min(static_cast<qsizetype>(history->size()), pageSize));
        for (const auto& item : *history) {
            if (records.size() == pageSize)
                break;
            json::requireObject(item);
            Record record;
            if (const json::Json* messages = json::optionalArray(item, "messages")) {
                // Created even for an empty array, so that "present but empty" is kept apart from
                // "absent".
                record.messages.emplace();
                for (const auto& message : *messages)
                    record.messages->push_back(historyMessage(message));
            }
            record.messagesAdded = historyEvents(item, "messagesAdded");
            record.messagesDeleted = historyEvents(item, "messagesDeleted");
            record.labelsAdded = historyEvents(item, "labelsAdded");
            record.labelsRemoved = historyEvents(item, "labelsRemoved");
            records.push_back(std::move(record));
        }
        page.history = std::move(records);
    }
    page.nextPageToken = json::optionalString(root, "nextPageToken");
    // Required on every page, even one without records, because the last page's id becomes the
    // next cursor.
    page.historyId = json::requiredString(root, "historyId");
    return page;
}

// Collects threads in two ways: events that may bring a message into the folder count for any
// thread, while the remaining events count just for threads already listed. Removing UNREAD in the
// inbox, for example, takes a known thread and leaves an unknown one alone. The rules overlap,
// which the set absorbs.
QSet<QString> HistoryPage::Record::changedThreads(MailFolder folder, const QSet<QString>& known) const
{
    QSet<QString> threads;
    const auto take = [&](const Message& message) {
        if (message.threadId)
            threads.insert(*message.threadId);
    };
    const auto each = [&](const std::optional<QList<Event>>& events, auto&& counts) {
        if (events)
            for (const auto& event : *events)
                if (counts(event))
                    take(event.message);
    };
    // An event without label ids gives no evidence that a label was removed and does not count.
    const auto removesAny = [](const Event& event, const QStringList& labels) {
        if (!event.labelIds)
            return false;
        return std::any_of(event.labelIds->begin(), event.labelIds->end(),
                           [&](const QString& label) { return labels.contains(label); });
    };

    // A message arrives in the folder.
    each(messagesAdded, [&](const Event& e) { return !e.message.labelIds || includes(folder, *e.message.labelIds); });
    // Labels that put a message into the inbox or the sent folder.
    if (folder == MailFolder::inbox || folder == MailFolder::sent)
        each(labelsAdded, [&](const Event& e) { return e.labelIds && includes(folder, *e.labelIds); });
    // A message enters the archive by losing one of the labels that keep it out, so removals
    // matter here where the inbox and sent folder look at additions. Deletions are taken even for
    // threads that are not yet listed.
    if (folder == MailFolder::archived) {
        const QStringList excluded = archiveExclusions().values();
        each(labelsRemoved, [&](const Event& e) { return removesAny(e, excluded); });
        each(messagesDeleted, [](const Event&) { return true; });
    }
    // A message back from the trash or spam may belong to the folder again; the inbox needs this
    // as much as the sent folder, or a restored conversation stays missing until a full listing.
    if (folder == MailFolder::sent || folder == MailFolder::inbox)
        each(labelsRemoved, [&](const Event& e) { return removesAny(e, {QStringLiteral("SPAM"), QStringLiteral("TRASH")}); });
    // Used just for a record that names no kind of event: with nothing to judge by, the threads of
    // its messages are all taken.
    if (!messagesAdded && !messagesDeleted && !labelsAdded && !labelsRemoved && messages)
        for (const auto& message : *messages)
            take(message);
    // Anything at all that happens to a thread already in the list.
    const auto isKnown = [&](const Event& e) { return e.message.threadId && known.contains(*e.message.threadId); };
    // This also catches changes that take a thread out of the folder, such as a lost INBOX label;
    // the thread is then fetched again and its row replaced or dropped.
    each(messagesDeleted, isKnown);
    each(labelsAdded, isKnown);
    each(labelsRemoved, isKnown);
    each(messagesAdded, isKnown);
    return threads;
}

// ---------------------------------------------------------------------------------------------

std::pair<QString, QString> GmailClient::listFilter(MailFolder folder)
{
    switch (folder) {
    case MailFolder::inbox: return {QStringLiteral("labelIds"), QStringLiteral("INBOX")};
    case MailFolder::sent: return {QStringLiteral("labelIds"), QStringLiteral("SENT")};
    case MailFolder::archived: return {QStringLiteral("q"), QStringLiteral("in:archive")};
    }
    // Reached only by a value outside the three cases above, which is treated as the inbox.
    return {QStringLiteral("labelIds"), QStringLiteral("INBOX")};
}

QStringList GmailClient::summaryHeaders(std::optional<MailFolder> folder)
{
    // A search spans folders, so its rows may have to show either the sender or the recipients.
    if (!folder)
        return {"From", "To", "Cc", "Bcc", "Subject"};
    if (*folder == MailFolder::sent)
        return {"To", "Cc", "Bcc", "Subject"};
    return {"From", "Subject"};
}

// Each group goes through the same round: ask, decode on the pool, tell the pacer about refusals,
// hand out the rows, then ask again for the refused threads alone. Rows can therefore arrive out
// of order: if the third of ten is refused, the tenth goes out before it. A failed thread throws
// at its turn, after the rows before it were handed out and before those behind it.
QCoro::Task<void> GmailClient::summaries(QList<GmailPage::Item> items, std::optional<MailFolder> folder,
                                         SummaryReceiver receive, MissingReceiver missing) const
{
    // The copy lives in the coroutine frame, so work can go on if the client this was called on is
    // destroyed during a wait. The session and the pacer are plain pointers in the copy too and
    // have to outlive it.
    const GmailClient client = *this;
    QueryItems query{{QStringLiteral("format"), QStringLiteral("metadata")}, {QStringLiteral("fields"), summaryFields}};
    for (const auto& header : summaryHeaders(folder))
        query.push_back({QStringLiteral("metadataHeaders"), header});

    for (qsizetype start = 0; start < items.size(); start += summariesPerExchange) {
        QList<GmailPage::Item> pending = items.mid(start, summariesPerExchange);
        // Starts again at 1 for each group, so refusals in one group do not use up the attempts of
        // the next.
        int backoff = 1;
        for (;;) {
            QList<HttpRequest> requests;
            for (const auto& item : pending)
                requests.push_back(client.makeRequest({QStringLiteral("threads"), item.id}, query));
            // A batch is charged for each thread in it, not as one request.
            const int units = summaryUnits * static_cast<int>(pending.size());
            HttpResponse response;
            // The status of a single GET is left to summaryOutcome, where a 404 becomes a missing
            // row. In a batch the outer status concerns the whole exchange, so anything but 200
            // ends the operation.
            if (pending.size() == 1) {
                response = co_await client.perform(requests.first(), units, priorityOf(folder));
            } else {
                HttpRequest batch = GmailBatch::request(requests, client.token(), client.apiHost());
                response = co_await client.perform(std::move(batch), units, priorityOf(folder));
                if (response.status != 200)
                    throw GmailError::status(response.status);
            }
            auto decode = [response = std::move(response), pending, folder] { return summaryOutcomes(response, pending, folder); };
            const QList<SummaryOutcome> outcomes = co_await runInPool(std::move(decode));

            QList<GmailPage::Item> refused;
            // The longest wait asked for wins, with the backoff as the lower bound: a backoff of 2
            // with Retry-After values of 0 and 5 pauses for 5 seconds.
            double pause = backoff;
            for (qsizetype i = 0; i < outcomes.size(); ++i) {
                const SummaryOutcome& outcome = outcomes.at(i);
                if (outcome.kind != SummaryOutcome::Kind::Refused)
                    continue;
                refused.push_back(pending.at(i));
                if (outcome.retryAfter)
                    pause = std::max(pause, *outcome.retryAfter);
            }
            // Held back before any row goes out, so that other requests already wait.
            if (!refused.isEmpty())
                co_await client.pacer()->pause(pause);

            for (qsizetype i = 0; i < outcomes.size(); ++i) {
                const SummaryOutcome& outcome = outcomes.at(i);
                switch (outcome.kind) {
                case SummaryOutcome::Kind::Deliver:
                    receive(pending.at(i), outcome.row);
                    if (outcome.missing && missing)
                        missing(pending.at(i));
                    break;
                case SummaryOutcome::Kind::Refused:
                    break;
                case SummaryOutcome::Kind::Failed:
                    std::rethrow_exception(outcome.error);
                }
            }
            if (refused.isEmpty())
                break;
            // The backoff runs 1, 2, 4, so a group gets three rounds, and threads still refused in
            // the third raise the error. The reported end of the pause is capped at the pacer's
            // longest pause.
            if (backoff >= 4)
                throw GmailError::rateLimited(GmailRequestPacer::heldFor(std::min(pause, GmailRequestPacer::longestPause)));
            backoff *= 2;
            // Only refused threads are repeated, so delivered rows are not sent twice. If one
            // thread is left, the next round is a plain GET.
            pending = refused;
        }
    }
}

// The thread list gives ids and snippets but no headers, so a page takes one listing request and
// then the summary requests for the threads that are kept.
QCoro::Task<ConversationPage> GmailClient::listConversations(std::optional<MailFolder> folder,
                                                             std::pair<QString, QString> filter,
                                                             std::optional<QString> pageToken, QSet<QString> excluding,
                                                             ConversationUpdate onUpdate) const
{
    const GmailClient client = *this;
    QueryItems query{filter, {QStringLiteral("maxResults"), pageSize}};
    if (pageToken)
        query.push_back({QStringLiteral("pageToken"), *pageToken});
    // (Requests are built before the co_await: GCC 12 cannot keep QStringLiteral temporaries there.)
    HttpRequest request = client.makeRequest({QStringLiteral("threads")}, query);
    request.maximumBodyBytes = GmailPage::largestAnswerBytes;
    HttpResponse response = co_await client.perform(std::move(request), listUnits, priorityOf(folder));
    if (response.status != 200)
        throw GmailError::status(response.status);
    // Lambdas with captures are named before a co_await: GCC 12 destroys the captures of a lambda
    // written inside a co_await expression twice.
    auto decode = [body = std::move(response.body)] { return GmailPage::decode(body); };
    const GmailPage page = co_await runInPool(std::move(decode));

    // Starting from the excluded ids, one test drops both excluded and repeated threads: with a
    // excluded, a page of a, b, b, c keeps b and c.
    QSet<QString> seen = std::move(excluding);
    QList<GmailPage::Item> kept;
    for (const auto& item : page.threads) {
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        kept.push_back(item);
    }

    ConversationPage result;
    // The result is captured by reference, which holds because it lives in this frame until
    // summaries has been awaited. A thread without a row is not announced to onUpdate.
    SummaryReceiver receive = [&result, onUpdate](const GmailPage::Item& item, const std::optional<Conversation>& row) {
        if (!row)
            return;
        result.conversations.push_back(*row);
        if (onUpdate)
            onUpdate(item.id, row);
    };
    MissingReceiver missing = [&result](const GmailPage::Item& item) { result.unreadable.push_back(item.id); };
    co_await client.summaries(kept, folder, std::move(receive), std::move(missing));
    // An empty token, or the one this page was asked with, counts as the end, so a caller that
    // follows tokens does not fetch the same page again.
    if (page.nextPageToken && !page.nextPageToken->isEmpty() && page.nextPageToken != pageToken)
        result.nextPageToken = page.nextPageToken;
    co_return result;
}

QCoro::Task<MailboxProfile> GmailClient::mailboxProfile() const
{
    const GmailClient client = *this;
    HttpRequest request =
        client.makeRequest({QStringLiteral("profile")}, {{QStringLiteral("fields"), QStringLiteral("emailAddress,historyId")}});
    HttpResponse response = co_await client.perform(std::move(request), profileUnits, Priority::Normal);
    if (response.status != 200)
        throw GmailError::status(response.status);
    // Decoded on the calling thread, unlike the listings: the answer has two short fields.
    co_return MailboxProfile::decode(response.body);
}

// Hands over the records page by page and returns a cursor only once the last page is read. If a
// later page fails, the receiver has already seen the earlier records but the caller gets no new
// cursor, so the old one still covers everything.
QCoro::Task<QString> GmailClient::readHistory(QString since, QString fields, QueryItems filters,
                                              HistoryReceiver receive) const
{
    const GmailClient client = *this;
    QueryItems query{{QStringLiteral("startHistoryId"), since},
                     {QStringLiteral("fields"), fields},
                     {QStringLiteral("maxResults"), historyPageSize}};
    query += filters;
    QSet<QString> seenTokens;
    for (;;) {
        HttpRequest request = client.makeRequest({QStringLiteral("history")}, query);
        request.maximumBodyBytes = HistoryPage::largestAnswerBytes;
        HttpResponse response = co_await client.perform(std::move(request), historyUnits, Priority::Normal);
        if (response.status != 200)
            throw GmailError::status(response.status);
        auto decode = [body = std::move(response.body)] { return HistoryPage::decode(body); };
        const HistoryPage page = co_await runInPool(std::move(decode));
        // A page without history has nothing to report, yet its token and history id still count.
        if (page.history)
            for (const auto& record : *page.history)
                receive(record);
        if (!page.nextPageToken || page.nextPageToken->isEmpty())
            co_return page.historyId;
        // A token that comes round again would page forever.
        if (seenTokens.contains(*page.nextPageToken))
            throw UrlError(UrlError::Code::BadServerResponse);
        seenTokens.insert(*page.nextPageToken);
        // The previous token has to go first, or the request would carry two. The start id, fields
        // and filters are the same for each page.
        query.removeIf([](const auto& item) { return item.first == QLatin1String("pageToken"); });
        query.push_back({QStringLiteral("pageToken"), *page.nextPageToken});
    }
}

QCoro::Task<std::pair<QSet<QString>, QString>> GmailClient::changedThreads(QString since, MailFolder folder,
                                                                           QSet<QString> known) const
{
    const GmailClient client = *this;
    QSet<QString> changed;
    // Both captured references point into this coroutine's frame, which stays alive until
    // readHistory has been awaited below.
    HistoryReceiver receive = [&changed, folder, &known](const HistoryPage::Record& record) {
        changed.unite(record.changedThreads(folder, known));
    };
    const QString cursor = co_await client.readHistory(since, syncHistoryFields, {}, std::move(receive));
    co_return std::pair<QSet<QString>, QString>{changed, cursor};
}

QCoro::Task<std::pair<ConversationPage, QString>> GmailClient::freshListing(MailFolder folder,
                                                                            std::optional<QString> initialCursor,
                                                                            ConversationUpdate onUpdate) const
{
    const GmailClient client = *this;
    QString cursor;
    // The cursor is fixed before the listing is read. If it is 500 and a message arrives as 510
    // during the listing, the next synchronisation from 500 still reports it; a cursor read
    // afterwards could skip past it.
    if (initialCursor)
        cursor = *initialCursor;
    else
        cursor = (co_await client.mailboxProfile()).historyId;
    ConversationPage page = co_await client.listConversations(folder, listFilter(folder), std::nullopt, {}, onUpdate);
    co_return std::pair<ConversationPage, QString>{std::move(page), cursor};
}

// Fetches again just the threads that the history names and merges them into the cached rows. With
// a and b cached, b and c changed, no row for b and a row for c, the result is a, c. Without a
// cursor, or after a 404, the folder is listed afresh.
QCoro::Task<std::pair<ConversationPage, QString>> GmailClient::synchronize(MailFolder folder, std::optional<QString> since,
                                                                           QList<Conversation> cached,
                                                                           std::optional<QString> nextPageToken,
                                                                           std::optional<QString> initialCursor,
                                                                           ConversationUpdate onUpdate,
                                                                           QStringList recheck) const
{
    const GmailClient client = *this;
    if (!since)
        co_return co_await client.freshListing(folder, initialCursor, onUpdate);

    try {
        QSet<QString> known;
        for (const auto& row : cached)
            known.insert(row.id);
        auto [changed, cursor] = co_await client.changedThreads(*since, folder, known);
        // Asked once more only: a second 404 means the thread is gone.
        for (const auto& id : recheck)
            changed.insert(id);
        // Nothing to fetch, but the new cursor is still returned, so the next run does not read
        // the same history again.
        if (changed.isEmpty())
            co_return std::pair<ConversationPage, QString>{ConversationPage{cached, nextPageToken}, cursor};

        // The merged rows keep the cached order, new ones after them; the caller sorts anyway.
        QStringList order;
        // Two structures share the work: the list holds positions, the hash holds current rows. An
        // id may stay in the list after its row is gone.
        QHash<QString, Conversation> rows;
        for (const auto& row : cached) {
            if (!rows.contains(row.id))
                order.push_back(row.id);
            rows.insert(row.id, row);
        }
        QStringList ids = changed.values();
        // A set has no stable order; sorting makes the grouping into exchanges and the order of
        // new rows repeatable.
        std::sort(ids.begin(), ids.end());
        QList<GmailPage::Item> items;
        // History carries no snippet, whereas a listing passes one along with the id.
        for (const auto& id : ids)
            items.push_back({id, std::nullopt});
        SummaryReceiver receive = [&rows, &order, onUpdate](const GmailPage::Item& item, const std::optional<Conversation>& row) {
            if (row) {
                if (!rows.contains(item.id))
                    order.push_back(item.id);
                // Replacing a cached row leaves its position alone, since the id is added to the
                // order only when it is new.
                rows.insert(item.id, *row);
            } else {
                // The id stays in the order and is skipped when the page is put together. The ids
                // fetched are distinct, so a removed one cannot come back and be listed twice.
                rows.remove(item.id);
            }
            if (onUpdate)
                onUpdate(item.id, row);
        };
        // No missing receiver is passed, so a thread answered with 404 loses its row but is not
        // reported as unreadable in this page.
        co_await client.summaries(items, folder, std::move(receive));
        ConversationPage page;
        // Changes from the history do not move the place where older conversations continue, so
        // the caller's token is handed back as it came.
        page.nextPageToken = nextPageToken;
        for (const auto& id : order)
            if (auto it = rows.constFind(id); it != rows.constEnd())
                page.conversations.push_back(*it);
        co_return std::pair<ConversationPage, QString>{std::move(page), cursor};
    } catch (const GmailError& error) {
        // Gmail keeps history for a limited time; an expired cursor means listing afresh.
        if (!error.isStatus(404))
            throw;
    }
    // Placed after the try block because C++ does not allow co_await in a catch handler. Rows
    // already announced through onUpdate may be announced again by this listing.
    co_return co_await client.freshListing(folder, initialCursor, onUpdate);
}

// With an accepted token, that page is returned as it is, even if empty. From the start, pages are
// followed until one brings something, because the first ones may hold nothing but excluded
// threads.
QCoro::Task<ConversationPage> GmailClient::moreConversations(MailFolder folder, std::optional<QString> pageToken,
                                                             QSet<QString> excluding, ConversationUpdate onUpdate) const
{
    const GmailClient client = *this;
    const auto filter = listFilter(folder);
    if (pageToken) {
        try {
            co_return co_await client.listConversations(folder, filter, pageToken, excluding, onUpdate);
        } catch (const GmailError& error) {
            // A token Gmail no longer accepts: page again from the start.
            if (!error.isStatus(400))
                throw;
        }
    }
    // listConversations notices a token that repeats at once; this set also catches longer
    // circles, such as A, B, A, which would otherwise run without end.
    QSet<QString> followed;
    ConversationPage page = co_await client.listConversations(folder, filter, std::nullopt, excluding, onUpdate);
    for (;;) {
        // A page whose rows all failed to come is not walked past: a server answering 404 for
        // everything would have the whole folder listed for nothing.
        if (!page.conversations.isEmpty() || !page.unreadable.isEmpty() || !page.nextPageToken)
            co_return page;
        const QString token = *page.nextPageToken;
        if (followed.contains(token))
            throw UrlError(UrlError::Code::BadServerResponse);
        followed.insert(token);
        page = co_await client.listConversations(folder, filter, token, excluding, onUpdate);
    }
}

// Follows result pages until one has rows or no further page exists. A token that Gmail rejects
// makes the search start over from its first page, once.
QCoro::Task<ConversationPage> GmailClient::search(MailSearch search, std::optional<QString> pageToken,
                                                  QSet<QString> excluding) const
{
    const GmailClient client = *this;
    const std::pair<QString, QString> filter{QStringLiteral("q"), search.gmailQuery()};
    QSet<QString> followed;
    // The caller's token counts as followed from the outset, so a later page that leads back to it
    // is recognised as a circle.
    if (pageToken)
        followed.insert(*pageToken);
    bool mayRestart = pageToken.has_value();
    bool firstRequest = true;
    std::optional<QString> current = pageToken;
    for (;;) {
        ConversationPage page;
        bool restart = false;
        try {
            page = co_await client.listConversations(std::nullopt, filter, current, excluding, {});
        } catch (const GmailError& error) {
            // A 400 is put down to the token only on the first request and only if the caller gave
            // one. Any other 400 is thrown, as starting over would not remove its cause.
            if (!(error.isStatus(400) && mayRestart && firstRequest))
                throw;
            restart = true;
        }
        firstRequest = false;
        if (restart) {
            mayRestart = false;
            // After a restart the pages are walked from the beginning and may properly lead to the
            // token given at first, so the record of followed tokens is emptied.
            followed.clear();
            current.reset();
            continue;
        }
        if (!page.conversations.isEmpty() || !page.nextPageToken)
            co_return page;
        if (followed.contains(*page.nextPageToken))
            throw UrlError(UrlError::Code::BadServerResponse);
        followed.insert(*page.nextPageToken);
        current = page.nextPageToken;
    }
}

// The filters let Gmail narrow the history to messages added to the inbox. The set removes repeats
// across all pages while the list keeps the order of history.
QCoro::Task<InboxArrivals> GmailClient::inboxArrivals(QString since) const
{
    const GmailClient client = *this;
    InboxArrivals arrivals;
    QSet<QString> taken;
    const QueryItems filters{{QStringLiteral("labelId"), QStringLiteral("INBOX")},
                             {QStringLiteral("historyTypes"), QStringLiteral("messageAdded")}};
    HistoryReceiver receive = [&arrivals, &taken](const HistoryPage::Record& record) {
        if (!record.messagesAdded)
            return;
        for (const auto& event : *record.messagesAdded) {
            if (!event.message.id || taken.contains(*event.message.id))
                continue;
            taken.insert(*event.message.id);
            arrivals.ids.push_back(*event.message.id);
        }
    };
    // The receiver fills the ids during this call, and the cursor is set after the last page. A
    // failure leaves by exception, so ids without a matching cursor are not returned.
    arrivals.cursor = co_await client.readHistory(since, arrivalHistoryFields, filters, std::move(receive));
    co_return arrivals;
}

// Looks at the message as it is now, not as the history recorded it: it may have been moved or
// deleted in between, and then there is nothing to announce.
QCoro::Task<std::optional<IncomingMail>> GmailClient::incomingMail(QString messageId) const
{
    const GmailClient client = *this;
    const QueryItems query{{QStringLiteral("format"), QStringLiteral("metadata")},
                           {QStringLiteral("fields"), QStringLiteral("id,labelIds,payload/headers")},
                           {QStringLiteral("metadataHeaders"), QStringLiteral("From")},
                           {QStringLiteral("metadataHeaders"), QStringLiteral("Subject")}};
    HttpRequest request = client.makeRequest({QStringLiteral("messages"), messageId}, query);
    HttpResponse response = co_await client.perform(std::move(request), incomingUnits, Priority::Normal);
    if (response.status == 404)
        co_return std::nullopt;
    if (response.status != 200)
        throw GmailError::status(response.status);
    const GmailThread::Message message = GmailThread::Message::decode(response.body);
    if (message.id != messageId)
        throw UrlError(UrlError::Code::BadServerResponse);
    if (!message.hasLabel(QStringLiteral("INBOX")))
        co_return std::nullopt;
    // The inbox label alone is not enough, since a message can carry one of these labels beside
    // it.
    for (const char* label : {"SPAM", "TRASH", "DRAFT"})
        if (message.hasLabel(QString::fromLatin1(label)))
            co_return std::nullopt;
    // A notification shows the subject as the list does, in the order its characters are stored.
    QString subject = direction::withoutOverrides(MailEnvelope::headerLine(message.header(u"Subject").value_or(QString())));
    // Tested after cleaning, so this covers a missing header as well as a subject with nothing
    // left to show.
    if (subject.isEmpty())
        subject = QStringLiteral("Sans objet");
    co_return IncomingMail{message.id, MailSender(message.header(u"From")).name, subject};
}

}  // namespace veltrona
