// The loopback mailbox's answers to the API's routes: the profile, thread and history lists with
// their page tokens, threads, messages and attachments in their JSON forms, label changes and sending.
#include "support/GmailMailboxState.h"

#include "support/GmailFields.h"
#include "support/GmailQuery.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace veltrona::test {

namespace {

// Gives the status word that errorAnswer() writes beside the numeric code. 413 shares its word
// with 400, and a code outside the list yields UNKNOWN, so the "status" key is filled for any
// number.
QString statusName(int status)
{
    switch (status) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 413: return "INVALID_ARGUMENT";
    case 429: return "RESOURCE_EXHAUSTED";
    case 500: return "INTERNAL";
    case 503: return "UNAVAILABLE";
    default: return "UNKNOWN";
    }
}

}  // namespace

namespace gmailbox {

// Google's JSON error body. Lower-camel reasons are the classic "errors" list; upper-case ones
// belong to the newer "details" (ErrorInfo) form.
Answer errorAnswer(int status, const QString& message, const QString& reason)
{
    Json error = Json::object();
    error["code"] = status;
    error["message"] = message.toStdString();
    // A reason counts as upper-case when upper-casing leaves it unchanged: "notFound" goes under
    // "errors", "ACCESS_TOKEN_SCOPE_INSUFFICIENT" under "details". An empty reason would also
    // equal its upper-case form, hence the explicit test; it gets neither list.
    const bool upper = !reason.isEmpty() && reason == reason.toUpper();
    if (!reason.isEmpty() && !upper) {
        Json item = Json::object();
        item["message"] = message.toStdString();
        item["domain"] = "global";
        item["reason"] = reason.toStdString();
        error["errors"] = Json::array({item});
    }
    error["status"] = statusName(status).toStdString();
    if (upper) {
        Json info = Json::object();
        info["@type"] = "type.googleapis.com/google.rpc.ErrorInfo";
        info["reason"] = reason.toStdString();
        info["domain"] = "googleapis.com";
        error["details"] = Json::array({info});
    }
    Answer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    Json root = Json::object();
    root["error"] = error;
    answer.body = json::serialize(root);
    return answer;
}

}  // namespace gmailbox

namespace {

// Sets no status, so the answer keeps the one a new Answer starts with. Errors go through
// errorAnswer() instead.
Answer jsonAnswer(const Json& value)
{
    Answer answer;
    answer.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    answer.body = json::serialize(value);
    return answer;
}

QString text(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8);
}

Json strings(const QStringList& values)
{
    return json::strings(values);
}

// Walks the tree depth first, a part before its children, so the names come out in document order.
// Parts with a blank name are skipped but their children are still visited.
void collectFilenames(const MimePart& part, QStringList& names)
{
    if (!part.filename.isEmpty())
        names.push_back(part.filename);
    for (const auto& child : part.parts)
        collectFilenames(child, names);
}

// Flattens a stored message into the form GmailQuery::matches() reads. An absent header becomes an
// empty string, and file names are gathered from the whole MIME tree, nested parts included.
SearchableMessage searchable(const StoredMessage& message)
{
    SearchableMessage s;
    s.labels = message.labels;
    s.from = text(message.header("From").value_or(QByteArray()));
    s.to = text(message.header("To").value_or(QByteArray()));
    s.cc = text(message.header("Cc").value_or(QByteArray()));
    s.bcc = text(message.header("Bcc").value_or(QByteArray()));
    s.subject = text(message.header("Subject").value_or(QByteArray()));
    s.body = readableText(message.root);
    collectFilenames(message.root, s.filenames);
    return s;
}

// Reduces a subject to what send() compares when deciding whether a reply stays in its thread.
// "Re: FWD:  Bonjour  Alice" loses "Re: ", then "FWD:  ", and ends as "bonjour alice".
QString normalisedSubject(QString subject)
{
    static const QRegularExpression prefix(QStringLiteral("^\\s*(re|fwd?|tr)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The pattern is anchored at the start, so one pass removes one prefix and stacked prefixes
    // need several. Each pass that removes something shortens the text, so the loop ends.
    for (;;) {
        const QString stripped = QString(subject).remove(prefix);
        if (stripped == subject)
            break;
        subject = stripped;
    }
    return subject.simplified().toLower();
}

}  // namespace

// Hands out an opaque page token for an offset in one particular list. The same list, offset and
// generation give back the token already issued, so repeating a request repeats its answer; a new
// generation leads to new tokens.
QString GmailMailbox::State::tokenFor(const QString& key, int offset)
{
    const QString slot = key + u'|' + QString::number(offset) + u'|' + QString::number(tokenGeneration);
    auto existing = tokenTexts.find(slot);
    if (existing != tokenTexts.end())
        return *existing;
    // The text has twenty digits: a counter of 1 gives 10000000000000007919. That fits an unsigned
    // 64-bit number but is above the signed maximum, so a client has to carry the token as text.
    const QString token = QString::number(Q_UINT64_C(10000000000000000000) + (++tokenCounter) * 7919);
    // Both maps must be filled together: tokenTexts finds the token again for the same page,
    // tokens lets offsetOf() resolve it when the client sends it back.
    tokenTexts.insert(slot, token);
    tokens.insert(token, PageKey{key, offset, tokenGeneration});
    return token;
}

// Resolves a token only for the list it was issued for. An unknown token, one from a list with
// other filters (another key) and one from an earlier generation all give nullopt, which the list
// handlers answer with 400.
std::optional<int> GmailMailbox::State::offsetOf(const QString& token, const QString& key) const
{
    auto it = tokens.find(token);
    if (it == tokens.end() || it->key != key || it->generation != tokenGeneration)
        return std::nullopt;
    return it->offset;
}

// Decides whether a page is the last. With 5 entries and pages of 2, offset 0 leads to 2 and
// offset 2 to 4, and offset 4 ends the list because 6 < 5 fails. A total that is an exact multiple
// of the page size gets no empty extra page.
std::optional<QString> GmailMailbox::State::nextToken(const QString& key, int offset, int pageSize, int total)
{
    if (offset + pageSize < total)
        return tokenFor(key, offset + pageSize);
    // In loop mode the end of the list yields the token of offset pageSize, the second page. This
    // also holds for a list that fits on one page: its token leads to an empty page that carries
    // the same token again.
    if (loopTokens)
        return tokenFor(key, pageSize);
    return std::nullopt;
}

// Builds one node of the payload tree and recurses into its children. The headers are a separate
// argument because the root shows the message's headers, while each child shows its own.
Json GmailMailbox::State::partJson(const StoredMessage& message, const MimePart& part, const QString& partId,
                                   const MimeHeaders& headers) const
{
    Json json = Json::object();
    json["partId"] = partId.toStdString();
    json["mimeType"] = part.mimeType.toStdString();
    json["filename"] = part.filename.toStdString();
    Json list = Json::array();
    for (const auto& [name, value] : headers) {
        Json header = Json::object();
        header["name"] = name.toStdString();
        header["value"] = value.toStdString();
        list.push_back(header);
    }
    json["headers"] = list;
    // An override replaces the whole "body" object, so none of the size, data or attachment rules
    // below apply. The "parts" of a multipart are still written after it.
    if (part.bodyOverride) {
        json["body"] = json::parse(*part.bodyOverride);
    } else {
        Json body = Json::object();
        // The order of these cases matters: a multipart reports size 0 whatever its other fields
        // hold, and a data override is served inline even for a part that would otherwise be
        // fetched separately.
        if (part.isMultipart()) {
            body["size"] = 0;
        } else if (part.dataOverride) {
            // The size is that of the real bytes while the data is passed through as given, so the
            // two can disagree.
            body["size"] = part.body.size();
            body["data"] = part.dataOverride->toStdString();
        } else if (servedSeparately(part)) {
            // Only the id and size are sent here; the client fetches the bytes through
            // getAttachment(). The id therefore has to equal the key under which the message's
            // attachments hold them.
            body["attachmentId"] = attachmentIdFor(message.id, partId).toStdString();
            body["size"] = part.body.size();
        } else {
            // An empty body is announced with size 0 and no "data" key at all.
            body["size"] = part.body.size();
            if (!part.body.isEmpty())
                body["data"] = mime::base64Url(part.body).toStdString();
        }
        json["body"] = body;
    }
    if (part.isMultipart()) {
        Json children = Json::array();
        for (qsizetype i = 0; i < part.parts.size(); ++i) {
            // Part ids are positions joined by dots. The root has an empty id, so its children are
            // "0" and "1", and the first child of "1" is "1.0".
            const QString childId = partId.isEmpty() ? QString::number(i) : partId + u'.' + QString::number(i);
            children.push_back(partJson(message, part.parts[i], childId, part.parts[i].headers));
        }
        json["parts"] = children;
    }
    return json;
}

// Writes a message in one of the four formats. Id, thread, snippet, size, history id and date
// appear in all of them; Full adds the part tree, Metadata a flat payload with headers only, Raw
// the encoded source, and Minimal nothing more. metadataHeaders matters only for Metadata.
Json GmailMailbox::State::messageJson(const StoredMessage& message, Format format,
                                      const QStringList& metadataHeaders) const
{
    Json json = Json::object();
    json["id"] = message.id.toStdString();
    json["threadId"] = message.threadId.toStdString();
    // A message without labels has no "labelIds" key rather than an empty array.
    if (!message.labels.isEmpty())
        json["labelIds"] = strings(message.labels);
    json["snippet"] = message.snippet.toStdString();
    if (format == Format::Full) {
        json["payload"] = partJson(message, message.root, QString(), message.headers);
    } else if (format == Format::Metadata) {
        Json payload = Json::object();
        payload["mimeType"] = message.root.mimeType.toStdString();
        Json list = Json::array();
        for (const auto& [name, value] : message.headers) {
            // With no header names asked for, all headers pass. Otherwise names match regardless
            // of case, repeated lines are all kept, and the message's own spelling of the name is
            // returned.
            bool wanted = metadataHeaders.isEmpty();
            for (const auto& asked : metadataHeaders)
                wanted |= text(name).compare(asked, Qt::CaseInsensitive) == 0;
            if (!wanted)
                continue;
            Json header = Json::object();
            header["name"] = name.toStdString();
            header["value"] = value.toStdString();
            list.push_back(header);
        }
        payload["headers"] = list;
        json["payload"] = payload;
    }
    json["sizeEstimate"] = message.raw.size();
    if (format == Format::Raw)
        json["raw"] = mime::base64Url(message.raw).toStdString();
    // History id and date are 64-bit values written as decimal strings, since many JSON readers
    // hold numbers exactly only up to 2^53.
    json["historyId"] = QString::number(message.historyId).toStdString();
    json["internalDate"] = QString::number(message.internalDate).toStdString();
    return json;
}

// A thread's history id is the highest among its messages, so a change to one message moves the
// whole thread forward. An empty list gives 0, and an id absent from messages makes at() throw.
quint64 GmailMailbox::State::threadHistory(const QStringList& ids) const
{
    quint64 latest = 0;
    for (const auto& id : ids)
        latest = std::max(latest, messages.at(id).historyId);
    return latest;
}

// When a parameter is repeated the first one wins; values() collects them all, in request order.
std::optional<QString> GmailMailbox::State::value(const QueryList& query, const QString& name)
{
    for (const auto& [key, v] : query)
        if (key == name)
            return v;
    return std::nullopt;
}

QStringList GmailMailbox::State::values(const QueryList& query, const QString& name)
{
    QStringList list;
    for (const auto& [key, v] : query)
        if (key == name)
            list.push_back(v);
    return list;
}

// The result is the error, not the success: nullopt means `out` now holds the answer, while a
// returned answer is a 400 and leaves `out` untouched. A missing "fields" parameter is passed on
// as an empty selection.
std::optional<Answer> GmailMailbox::State::selectFields(const Json& answer, fields::Resource resource,
                                                        const QueryList& query, Answer& out)
{
    QString error;
    auto selected = fields::select(answer, resource, value(query, "fields").value_or(QString()), &error);
    if (!selected)
        return errorAnswer(400, error, "invalidParameter");
    out = jsonAnswer(*selected);
    return std::nullopt;
}

// The handlers pass their successful JSON through here last, so partial responses behave alike on
// each route.
Answer GmailMailbox::State::withFields(const Json& answer, fields::Resource resource, const QueryList& query) const
{
    Answer out;
    if (auto error = selectFields(answer, resource, query, out))
        return *error;
    return out;
}

// Reads maxResults. Absent gives the route's standard size; "0", "-3" and "abc" give nullopt,
// which callers turn into a 400; "1000" is lowered to 500 rather than refused.
std::optional<int> GmailMailbox::State::pageSize(const QueryList& query, int standard)
{
    const auto text = value(query, "maxResults");
    if (!text)
        return standard;
    bool ok = false;
    const int size = text->toInt(&ok);
    if (!ok || size < 1)
        return std::nullopt;
    return std::min(size, 500);
}

// A missing format means full. Names must match exactly, lower case included; anything else gives
// nullopt for the caller to refuse.
std::optional<Format> GmailMailbox::State::formatOf(const QueryList& query)
{
    const QString name = value(query, "format").value_or("full");
    if (name == QLatin1String("full"))
        return Format::Full;
    if (name == QLatin1String("metadata"))
        return Format::Metadata;
    if (name == QLatin1String("minimal"))
        return Format::Minimal;
    if (name == QLatin1String("raw"))
        return Format::Raw;
    return std::nullopt;
}

// The totals count everything stored, spam and trash included. The history id is the current one,
// which a client can use as its first startHistoryId.
Answer GmailMailbox::State::profile(const QueryList& query) const
{
    Json json = Json::object();
    json["emailAddress"] = address.toStdString();
    json["messagesTotal"] = messages.size();
    json["threadsTotal"] = threads.size();
    json["historyId"] = QString::number(currentHistory).toStdString();
    return withFields(json, fields::Resource::Profile, query);
}

// Lists threads in steps: check the page size, resolve the page token, collect all matching
// threads, then cut out one page. The matches are worked out anew for each page, so a change
// between two requests can shift entries across a page boundary.
Answer GmailMailbox::State::listThreads(const QueryList& query)
{
    const auto size = pageSize(query, 100);
    if (!size)
        return errorAnswer(400, "Invalid maxResults", "invalidArgument");
    QStringList labelIds = values(query, "labelIds");
    const QString q = value(query, "q").value_or(QString());
    const bool includeSpamTrash = value(query, "includeSpamTrash") == QStringLiteral("true");
    // Labels are sorted for the key alone, so a token stays valid when the client repeats them in
    // another order. The page size is not part of the key: an offset counts threads, and the next
    // request may use another maxResults.
    QStringList sortedLabels = labelIds;
    sortedLabels.sort();
    const QString key = QStringLiteral("threads|") + sortedLabels.join(u',') + u'|' + q + u'|'
        + (includeSpamTrash ? u'1' : u'0');
    int offset = 0;
    if (const auto token = value(query, "pageToken")) {
        const auto known = offsetOf(*token, key);
        if (!known)
            return errorAnswer(400, "Invalid pageToken", "invalidArgument");
        offset = *known;
    }

    const GmailQuery search(q);
    // Messages in spam or trash are skipped unless the flag, the search text or one of the asked
    // labels reaches for them.
    const bool reachesSpamTrash = includeSpamTrash || search.reachesSpamOrTrash() || labelIds.contains("TRASH")
        || labelIds.contains("SPAM");
    QStringList matching;
    for (const auto& threadId : threadsNewestFirst()) {
        // One single message has to carry all asked labels and satisfy the search. INBOX on one
        // message and UNREAD on another do not make the thread match INBOX with UNREAD.
        for (const auto& id : threads.at(threadId)) {
            const StoredMessage& message = messages.at(id);
            // The exclusion works per message, so a thread with one trashed message is still
            // listed when another of its messages matches.
            if (!reachesSpamTrash && (message.labels.contains("TRASH") || message.labels.contains("SPAM")))
                continue;
            bool labelled = true;
            for (const auto& label : labelIds)
                labelled &= message.labels.contains(label);
            if (labelled && (q.isEmpty() || search.matches(searchable(message)))) {
                // The first matching message settles it; going on would list the thread once per
                // match.
                matching.push_back(threadId);
                break;
            }
        }
    }

    Json json = Json::object();
    Json list = Json::array();
    // With 5 matches, offset 2 and size 2 this takes indexes 2 and 3. An offset beyond the end
    // takes nothing.
    for (qsizetype i = offset; i < matching.size() && i < offset + *size; ++i) {
        const QStringList& ids = threads.at(matching[i]);
        Json item = Json::object();
        item["id"] = matching[i].toStdString();
        // The snippet is that of the last message in the thread's list, and the history id covers
        // all its messages, whichever one matched.
        item["snippet"] = messages.at(ids.last()).snippet.toStdString();
        item["historyId"] = QString::number(threadHistory(ids)).toStdString();
        list.push_back(item);
    }
    // An empty page has no "threads" key, so a client must read its absence as an empty list.
    if (!list.empty())
        json["threads"] = list;
    if (auto next = nextToken(key, offset, *size, static_cast<int>(matching.size())))
        json["nextPageToken"] = next->toStdString();
    // This is the exact number of matching threads over all pages, not the number on this page.
    json["resultSizeEstimate"] = matching.size();
    return withFields(json, fields::Resource::ThreadList, query);
}

// Returns all messages of a thread, trashed ones too, in stored order. The thread is looked up
// before the format is checked, so an unknown id with a bad format gives 404.
Answer GmailMailbox::State::getThread(const QString& id, const QueryList& query) const
{
    auto thread = threads.find(id);
    if (thread == threads.end())
        return errorAnswer(404, "Requested entity was not found.", "notFound");
    const auto format = formatOf(query);
    // Raw is a valid name for formatOf() but is served for single messages only, so a thread
    // request refuses it here.
    if (!format || *format == Format::Raw)
        return errorAnswer(400, "Invalid format", "invalidArgument");
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["historyId"] = QString::number(threadHistory(thread->second)).toStdString();
    Json list = Json::array();
    for (const auto& messageId : thread->second)
        list.push_back(messageJson(messages.at(messageId), *format, values(query, "metadataHeaders")));
    json["messages"] = list;
    return withFields(json, fields::Resource::Thread, query);
}

Answer GmailMailbox::State::getMessage(const QString& id, const QueryList& query) const
{
    auto message = messages.find(id);
    if (message == messages.end())
        return errorAnswer(404, "Requested entity was not found.", "notFound");
    const auto format = formatOf(query);
    if (!format)
        return errorAnswer(400, "Invalid format", "invalidArgument");
    return withFields(messageJson(message->second, *format, values(query, "metadataHeaders")),
                      fields::Resource::Message, query);
}

// Attachment ids are looked up within their own message. An unknown message gives 404, an unknown
// attachment id 400.
Answer GmailMailbox::State::getAttachment(const QString& messageId, const QString& attachmentId,
                                          const QueryList& query) const
{
    auto message = messages.find(messageId);
    if (message == messages.end())
        return errorAnswer(404, "Requested entity was not found.", "notFound");
    auto bytes = message->second.attachments.find(attachmentId);
    if (bytes == message->second.attachments.end())
        return errorAnswer(400, "Invalid attachment token", "invalidArgument");
    Json json = Json::object();
    json["size"] = bytes->size();
    json["data"] = mime::base64Url(*bytes).toStdString();
    return withFields(json, fields::Resource::AttachmentBody, query);
}

// Replays the changes after a cursor, filtered by label and type, one page at a time. The checks
// run in order: unreadable cursor 400, forgotten cursor 404, then page size and page token.
Answer GmailMailbox::State::listHistory(const QueryList& query)
{
    const auto startText = value(query, "startHistoryId");
    bool ok = false;
    // `ok` starts as false and only a successful conversion sets it, so a missing startHistoryId
    // is refused just like an unreadable one.
    const quint64 start = startText ? startText->toULongLong(&ok) : 0;
    if (!ok)
        return errorAnswer(400, "Invalid startHistoryId", "invalidArgument");
    // A cursor equal to oldestCursor is still accepted; a lower one means the history it needs is
    // gone, and the client has to load its state afresh.
    if (start < oldestCursor)
        return errorAnswer(404, "Requested entity was not found.", "notFound");
    const auto size = pageSize(query, 100);
    if (!size)
        return errorAnswer(400, "Invalid maxResults", "invalidArgument");
    const QString labelId = value(query, "labelId").value_or(QString());
    const QStringList types = values(query, "historyTypes");
    // The types enter the key in request order, unsorted, so the next page must be asked for with
    // the types in the same order.
    const QString key = QStringLiteral("history|") + QString::number(start) + u'|' + labelId + u'|' + types.join(u',');
    int offset = 0;
    if (const auto token = value(query, "pageToken")) {
        const auto known = offsetOf(*token, key);
        if (!known)
            return errorAnswer(400, "Invalid pageToken", "invalidArgument");
        offset = *known;
    }

    // The first name of each pair is what the historyTypes filter accepts, the second is the JSON
    // key of the list. A record type outside this table has neither.
    static const std::map<HistoryRecord::Type, std::pair<const char*, const char*>> names = {
        {HistoryRecord::Type::Added, {"messageAdded", "messagesAdded"}},
        {HistoryRecord::Type::Deleted, {"messageDeleted", "messagesDeleted"}},
        {HistoryRecord::Type::LabelsAdded, {"labelAdded", "labelsAdded"}},
        {HistoryRecord::Type::LabelsRemoved, {"labelRemoved", "labelsRemoved"}},
    };
    QList<Json> records;
    for (const auto& record : history) {
        // The cursor is exclusive: start 120 skips record 120 and begins with the first higher id,
        // so a client passing back its last id sees no record twice.
        if (record.id <= start)
            continue;
        const auto name = names.find(record.type);
        // A record type without a name appears only when no type filter is given, since no filter
        // value could select it.
        if (!types.isEmpty() && (name == names.end() || !types.contains(QLatin1String(name->second.first))))
            continue;
        QList<HistoryEvent> events;
        // The label filter reads the labels stored with the event, not those the message has now.
        // It drops single events, and a record left with none is omitted altogether.
        for (const auto& event : record.events)
            if (labelId.isEmpty() || event.messageLabels.contains(labelId))
                events.push_back(event);
        if (events.isEmpty())
            continue;
        Json json = Json::object();
        json["id"] = QString::number(record.id).toStdString();
        // Each record lists its messages by id and thread. For a type without a name this is all
        // it says; the others add their typed list below.
        Json touched = Json::array();
        for (const auto& event : events) {
            Json message = Json::object();
            message["id"] = event.messageId.toStdString();
            message["threadId"] = event.threadId.toStdString();
            touched.push_back(message);
        }
        json["messages"] = touched;
        if (name != names.end()) {
            Json list = Json::array();
            for (const auto& event : events) {
                Json message = Json::object();
                message["id"] = event.messageId.toStdString();
                message["threadId"] = event.threadId.toStdString();
                // A deleted message is named by id and thread only, without labels.
                if (record.type != HistoryRecord::Type::Deleted)
                    message["labelIds"] = strings(event.messageLabels);
                Json item = Json::object();
                item["message"] = message;
                // These outer labels are the ones the change added or removed; the inner
                // "labelIds" on the message are the labels recorded for the message itself.
                if (record.type == HistoryRecord::Type::LabelsAdded || record.type == HistoryRecord::Type::LabelsRemoved)
                    item["labelIds"] = strings(event.changed);
                list.push_back(item);
            }
            json[name->second.second] = list;
        }
        records.push_back(json);
    }

    Json json = Json::object();
    Json list = Json::array();
    for (qsizetype i = offset; i < records.size() && i < offset + *size; ++i)
        list.push_back(records[i]);
    if (!list.empty())
        json["history"] = list;
    if (auto next = nextToken(key, offset, *size, static_cast<int>(records.size())))
        json["nextPageToken"] = next->toStdString();
    // Each page carries the mailbox's current id, not that of its last record, so a client also
    // moves past records its filters left out.
    json["historyId"] = QString::number(currentHistory).toStdString();
    return withFields(json, fields::Resource::HistoryList, query);
}

// Changes the labels of all messages in a thread. Scope, thread, JSON and labels are checked
// before changeLabels() runs, so a request refused by one of these leaves the mailbox as it was.
// Without the scope even an unknown thread gives 403.
Answer GmailMailbox::State::modify(const QString& threadId, const QByteArray& body, const QueryList& query)
{
    if (!modifyScope)
        return scopeRefusal();
    auto thread = threads.find(threadId);
    if (thread == threads.end())
        return errorAnswer(404, "Requested entity was not found.", "notFound");
    QStringList add, remove;
    // Anything thrown while parsing the body or reading the two lists ends as a 400 instead of
    // leaving the handler.
    try {
        const Json request = json::parse(body);
        add = json::optionalStrings(request, "addLabelIds").value_or(QStringList());
        remove = json::optionalStrings(request, "removeLabelIds").value_or(QStringList());
    } catch (const std::exception&) {
        return errorAnswer(400, "Invalid JSON payload received.", "badRequest");
    }
    if (add.isEmpty() && remove.isEmpty())
        return errorAnswer(400, "No label add or removes specified", "invalidArgument");
    // One invalid label refuses the request as a whole, valid labels included.
    for (const auto& label : add + remove)
        if (!validLabel(label))
            return errorAnswer(400, QStringLiteral("Invalid label: %1").arg(label), "invalidArgument");
    changeLabels(thread->second, add, remove);
    Json json = Json::object();
    json["id"] = threadId.toStdString();
    Json list = Json::array();
    // The labels are read back from the stored messages after the change, so the answer shows the
    // result and not merely what was asked.
    for (const auto& id : thread->second) {
        const StoredMessage& message = messages.at(id);
        Json item = Json::object();
        item["id"] = id.toStdString();
        item["threadId"] = threadId.toStdString();
        item["labelIds"] = strings(message.labels);
        list.push_back(item);
    }
    json["messages"] = list;
    return withFields(json, fields::Resource::Thread, query);
}

// Decodes and parses a message source, picks its thread, labels and date, and stores it through
// insert(). The answer holds only id, thread and labels; the rest is fetched with getMessage().
Answer GmailMailbox::State::send(const QByteArray& body, const QueryList& query)
{
    if (!sendScope)
        return scopeRefusal();
    QString rawText;
    std::optional<QString> threadId;
    try {
        const Json request = json::parse(body);
        rawText = json::optionalString(request, "raw").value_or(QString());
        threadId = json::optionalString(request, "threadId");
    } catch (const std::exception&) {
        return errorAnswer(400, "Invalid JSON payload received.", "badRequest");
    }
    if (rawText.isEmpty())
        return errorAnswer(400, "'raw' RFC822 payload message string or uploading message via /upload/* URL required",
                           "invalidArgument");
    // The URL-safe alphabet is tried first, then the standard one. The second attempt aborts on
    // bad characters, which Qt would otherwise skip, so broken text reaches the 400.
    auto source = mime::fromBase64Url(rawText.toLatin1());
    if (!source) {
        auto standard = QByteArray::fromBase64Encoding(rawText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!standard)
            return errorAnswer(400, "Invalid value for ByteString", "invalidArgument");
        source = *standard;
    }
    // The limit is 36,700,160 bytes of decoded source, not of base64 text; exactly that size still
    // passes.
    if (source->size() > 35 * 1024 * 1024)
        return errorAnswer(413, "Request payload size exceeds the limit", "uploadTooLarge");
    auto [headers, root] = mime::parse(*source);
    StoredMessage message;
    message.headers = headers;
    // The three fields are joined so that one "@" anywhere is enough: a message with only a Bcc
    // recipient is accepted. The commas keep neighbouring addresses apart.
    const QString recipients = text(message.header("To").value_or(QByteArray())) + u','
        + text(message.header("Cc").value_or(QByteArray())) + u',' + text(message.header("Bcc").value_or(QByteArray()));
    if (!recipients.contains(u'@'))
        return errorAnswer(400, "Invalid To header", "invalidArgument");

    message.id = newId();
    // A message starts as its own thread, named after its id. This stands when no thread is asked
    // for or when the subjects differ; only an unknown thread id is an error.
    message.threadId = message.id;
    if (threadId) {
        auto thread = threads.find(*threadId);
        if (thread == threads.end())
            return errorAnswer(404, "Requested entity was not found.", "notFound");
        // The comparison is with the first message of the thread: "Re: Bonjour" joins a thread
        // begun as "Bonjour", while "Bonsoir" silently starts a new one.
        const StoredMessage& first = messages.at(thread->second.first());
        // Gmail keeps a message in the asked thread only when the subjects agree.
        if (normalisedSubject(text(first.header("Subject").value_or(QByteArray())))
            == normalisedSubject(text(message.header("Subject").value_or(QByteArray()))))
            message.threadId = *threadId;
    }
    message.labels = {"SENT"};
    // A message that names the mailbox's own address also arrives, unread, as the same stored
    // message. The test looks for the address anywhere in the recipient text, ignoring case.
    if (recipients.contains(address, Qt::CaseInsensitive))
        message.labels += QStringList{"INBOX", "UNREAD"};
    // Each sent message is dated at least one second after lastDate, even if the clock has barely
    // moved: with lastDate 5000 and the clock at 5200 it gets 6000, with the clock at 9000 it gets
    // 9000. Quick successive sends thus keep their order.
    lastDate = std::max(lastDate + 1000, QDateTime::currentMSecsSinceEpoch());
    message.internalDate = lastDate;
    // The tree is moved into the message first, so the snippet must be taken from message.root;
    // `root` is no longer usable after this.
    message.root = std::move(root);
    message.raw = *source;
    message.snippet = snippetOf(message.root);
    // The id is copied because `message` is moved into insert() and must not be read afterwards.
    // The answer is built from the stored copy.
    const QString id = message.id;
    insert(std::move(message));
    const StoredMessage& stored = messages.at(id);
    Json json = Json::object();
    json["id"] = stored.id.toStdString();
    json["threadId"] = stored.threadId.toStdString();
    json["labelIds"] = strings(stored.labels);
    return withFields(json, fields::Resource::Message, query);
}

// errorAnswer() writes only one of the two reason forms, so this takes its "errors" form, parses
// the body again and adds the "details" entry. modify() and send() return it before looking at the
// request.
Answer GmailMailbox::State::scopeRefusal()
{
    Answer answer = errorAnswer(403, "Request had insufficient authentication scopes.", "insufficientPermissions");
    // Gmail names the scope twice: the classic reason and the newer ErrorInfo one.
    Json root = json::parse(answer.body);
    Json info = Json::object();
    info["@type"] = "type.googleapis.com/google.rpc.ErrorInfo";
    info["reason"] = "ACCESS_TOKEN_SCOPE_INSUFFICIENT";
    info["domain"] = "googleapis.com";
    root["error"]["details"] = Json::array({info});
    answer.body = json::serialize(root);
    return answer;
}

// Dispatches on method, number of segments and fixed words; the segments between are ids handed on
// as they are. Testing the count first keeps each index in range. "threads/t1/modify" has three
// segments and reaches modify() with "t1", on POST only.
Answer GmailMailbox::State::route(const QByteArray& method, const QStringList& segments, const QueryList& query,
                                  const QByteArray& body)
{
    const qsizetype n = segments.size();
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (get && n == 1 && segments[0] == QLatin1String("profile"))
        return profile(query);
    if (get && n == 1 && segments[0] == QLatin1String("history"))
        return listHistory(query);
    if (get && n == 1 && segments[0] == QLatin1String("threads"))
        return listThreads(query);
    if (get && n == 2 && segments[0] == QLatin1String("threads"))
        return getThread(segments[1], query);
    if (post && n == 3 && segments[0] == QLatin1String("threads") && segments[2] == QLatin1String("modify"))
        return modify(segments[1], body, query);
    if (post && n == 2 && segments[0] == QLatin1String("messages") && segments[1] == QLatin1String("send"))
        return send(body, query);
    if (get && n == 2 && segments[0] == QLatin1String("messages"))
        return getMessage(segments[1], query);
    if (get && n == 4 && segments[0] == QLatin1String("messages") && segments[2] == QLatin1String("attachments"))
        return getAttachment(segments[1], segments[3], query);
    // A known path with the wrong method ends here too, as 404 rather than 405. No reason is
    // given, so the body has neither "errors" nor "details".
    return errorAnswer(404, "Not Found");
}

}  // namespace veltrona::test
