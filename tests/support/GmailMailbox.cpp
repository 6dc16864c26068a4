#include "support/GmailMailbox.h"

#include "support/GmailFields.h"
#include "support/GmailQuery.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace veltrona::test {

// ---------------------------------------------------------------------------------------------
// Mail

Mail::Mail(QString id) : id_(std::move(id)) {}

Mail& Mail::thread(QString threadId)
{
    threadId_ = std::move(threadId);
    return *this;
}

Mail& Mail::labels(QStringList labelIds)
{
    labels_ = std::move(labelIds);
    return *this;
}

Mail& Mail::date(qint64 internalDateMs)
{
    date_ = internalDateMs;
    return *this;
}

Mail& Mail::date(const QDateTime& when)
{
    date_ = when.toMSecsSinceEpoch();
    return *this;
}

Mail& Mail::snippet(QString text)
{
    snippet_ = std::move(text);
    return *this;
}

Mail& Mail::header(const QByteArray& name, const QString& value)
{
    headers_.emplace_back(name, value.toUtf8());
    return *this;
}

Mail& Mail::withoutMessageId()
{
    messageId_ = false;
    return *this;
}

Mail& Mail::text(const QString& body)
{
    text_ = body;
    return *this;
}

Mail& Mail::html(const QString& body)
{
    html_ = body;
    return *this;
}

Mail& Mail::inlineImage(const QByteArray& contentId, const QByteArray& mimeType, const QByteArray& bytes,
                        const QString& filename)
{
    inline_.push_back(MimePart::leaf(mimeType, bytes).asInline(contentId, filename));
    return *this;
}

Mail& Mail::attach(const QString& filename, const QByteArray& mimeType, const QByteArray& bytes)
{
    attachments_.push_back(MimePart::leaf(mimeType, bytes).asAttachment(filename));
    return *this;
}

Mail& Mail::payload(MimePart root)
{
    payload_ = std::move(root);
    return *this;
}

Mail& Mail::raw(QByteArray source)
{
    raw_ = std::move(source);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Faults and served requests

Fault Fault::httpStatus(int status, QString reason)
{
    Fault fault;
    fault.kind = Kind::Status;
    fault.status = status;
    fault.reason = std::move(reason);
    return fault;
}

Fault Fault::rateLimit(std::optional<QByteArray> retryAfter)
{
    Fault fault = httpStatus(429, "rateLimitExceeded");
    fault.retryAfter = std::move(retryAfter);
    return fault;
}

Fault Fault::withBody(int status, QByteArray body, QByteArray contentType)
{
    Fault fault;
    fault.kind = Kind::Body;
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

Fault Fault::rewritten(std::function<void(json::Json&)> change)
{
    Fault fault;
    fault.kind = Kind::Rewrite;
    fault.rewrite = std::move(change);
    return fault;
}

Fault Fault::truncated()
{
    Fault fault;
    fault.kind = Kind::Truncated;
    return fault;
}

Fault Fault::dropConnection()
{
    Fault fault;
    fault.kind = Kind::Drop;
    return fault;
}

Fault Fault::cut(qsizetype afterBytes)
{
    Fault fault;
    fault.kind = Kind::Cut;
    fault.cutAfter = afterBytes;
    return fault;
}

Fault Fault::stall(std::chrono::milliseconds delay)
{
    Fault fault;
    fault.kind = Kind::Stall;
    fault.delay = delay;
    return fault;
}

Fault Fault::batchParts(int delta)
{
    Fault fault;
    fault.kind = Kind::BatchParts;
    fault.partsDelta = delta;
    return fault;
}

Fault Fault::batchContentType(QByteArray contentType)
{
    Fault fault;
    fault.kind = Kind::BatchType;
    fault.contentType = std::move(contentType);
    return fault;
}

std::optional<QString> ServedRequest::queryValue(const QString& name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

QStringList ServedRequest::queryValues(const QString& name) const
{
    QStringList values;
    for (const auto& [key, value] : query)
        if (key == name)
            values.push_back(value);
    return values;
}

// ---------------------------------------------------------------------------------------------
// The mailbox

namespace {

using Json = json::Json;
using QueryList = QList<std::pair<QString, QString>>;

const QStringList systemLabels = {"INBOX",          "SENT",           "UNREAD",          "STARRED",
                                  "IMPORTANT",      "TRASH",          "SPAM",            "DRAFT",
                                  "CHAT",           "CATEGORY_PERSONAL", "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS",
                                  "CATEGORY_UPDATES", "CATEGORY_FORUMS"};

struct StoredMessage {
    QString id, threadId;
    QStringList labels;
    qint64 internalDate = 0;
    QString snippet;
    MimeHeaders headers;  // the message's header lines (the root part's headers)
    MimePart root;
    QByteArray raw;
    quint64 historyId = 0;
    QHash<QString, QByteArray> attachments;  // attachment id -> bytes

    std::optional<QByteArray> header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return std::nullopt;
    }
};

struct HistoryEvent {
    QString messageId, threadId;
    QStringList messageLabels;  // the message's labels after the change
    QStringList changed;        // labels added or removed
};

struct HistoryRecord {
    enum class Type { Added, Deleted, LabelsAdded, LabelsRemoved, Plain };
    quint64 id = 0;
    Type type = Type::Plain;
    QList<HistoryEvent> events;
};

struct PageKey {
    QString key;
    int offset = 0;
    int generation = 0;
};

struct FaultRule {
    QRegularExpression pattern;
    Fault fault;
    int remaining = 1;
};

struct Answer {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    bool truncate = false;
    bool drop = false;
    std::optional<qsizetype> cutAfter;  // reset after so many bytes
    std::chrono::milliseconds delay{0};
};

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

// Google's JSON error body. Lower-camel reasons are the classic "errors" list; upper-case ones
// belong to the newer "details" (ErrorInfo) form.
Answer errorAnswer(int status, const QString& message, const QString& reason = {})
{
    Json error = Json::object();
    error["code"] = status;
    error["message"] = message.toStdString();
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

QRegularExpression globToRegex(const QString& pattern)
{
    QString regex = QRegularExpression::escape(pattern);
    regex.replace(QLatin1String("\\*"), QLatin1String(".*"));
    return QRegularExpression(QRegularExpression::anchoredPattern(regex));
}

QString decodeWithCharset(const MimePart& part)
{
    const QString charset = mime::parameter(part.header("Content-Type").value_or(QByteArray()), "charset").value_or("UTF-8");
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return QString::fromUtf8(part.body);
    return decoder.decode(part.body);
}

const MimePart* firstLeaf(const MimePart& part, const QByteArray& type)
{
    if (part.isMultipart()) {
        for (const auto& child : part.parts)
            if (const MimePart* found = firstLeaf(child, type))
                return found;
        return nullptr;
    }
    if (part.mimeType.toLower() == type && part.filename.trimmed().isEmpty())
        return &part;
    return nullptr;
}

// The text a person would read: the plain body, or the HTML body without its tags.
QString readableText(const MimePart& root)
{
    if (const MimePart* plain = firstLeaf(root, "text/plain"))
        return decodeWithCharset(*plain);
    if (const MimePart* html = firstLeaf(root, "text/html")) {
        QString text = decodeWithCharset(*html);
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        text.replace(tags, QStringLiteral(" "));
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        return text;
    }
    return {};
}

// Gmail's preview: the first 200 characters of the readable text, blanks collapsed, with HTML's
// special characters written as entities.
QString snippetOf(const MimePart& root)
{
    QString text = readableText(root).simplified().left(200);
    QString escaped;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&#39;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

void collectFilenames(const MimePart& part, QStringList& names)
{
    if (!part.filename.isEmpty())
        names.push_back(part.filename);
    for (const auto& child : part.parts)
        collectFilenames(child, names);
}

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

QString attachmentIdFor(const QString& messageId, const QString& partId)
{
    const QByteArray digest = QCryptographicHash::hash((messageId + u'/' + partId).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("ANGjdJ") + QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool servedSeparately(const MimePart& part)
{
    return !part.isMultipart() && (part.separate || !part.filename.isEmpty()) && !part.body.isEmpty();
}

void indexAttachments(StoredMessage& message, const MimePart& part, const QString& partId)
{
    if (servedSeparately(part))
        message.attachments.insert(attachmentIdFor(message.id, partId), part.body);
    for (qsizetype i = 0; i < part.parts.size(); ++i)
        indexAttachments(message, part.parts[i],
                         partId.isEmpty() ? QString::number(i) : partId + u'.' + QString::number(i));
}

QString normalisedSubject(QString subject)
{
    static const QRegularExpression prefix(QStringLiteral("^\\s*(re|fwd?|tr)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        const QString stripped = QString(subject).remove(prefix);
        if (stripped == subject)
            break;
        subject = stripped;
    }
    return subject.simplified().toLower();
}

enum class Format { Full, Metadata, Minimal, Raw };

}  // namespace

struct GmailMailbox::State {
    mutable QMutex mutex;
    QString address;
    QString token;
    bool modifyScope = true;
    bool sendScope = true;
    QSet<QString> userLabels;

    std::map<QString, StoredMessage> messages;
    std::map<QString, QStringList> threads;  // thread id -> message ids, oldest first
    QList<HistoryRecord> history;
    quint64 currentHistory = 100000;
    quint64 oldestCursor = 0;

    int tokenGeneration = 0;
    bool loopTokens = false;
    QHash<QString, PageKey> tokens;
    QHash<QString, QString> tokenTexts;  // key|offset|generation -> token
    quint64 tokenCounter = 0;

    QList<FaultRule> faults;
    QList<ServedRequest> served;
    quint64 idCounter = 0;
    qint64 lastDate = 1700000000000;

    // ---- content ----

    QString newId()
    {
        return QString::number(Q_UINT64_C(0x18c0000000000000) + (++idCounter) * 0x1f1, 16);
    }

    quint64 nextHistory() { return ++currentHistory; }

    void record(HistoryRecord::Type type, QList<HistoryEvent> events)
    {
        if (events.isEmpty())
            return;
        HistoryRecord record;
        record.id = nextHistory();
        record.type = type;
        record.events = std::move(events);
        for (const auto& event : record.events)
            if (auto it = messages.find(event.messageId); it != messages.end())
                it->second.historyId = record.id;
        history.push_back(std::move(record));
    }

    HistoryEvent eventFor(const StoredMessage& message, QStringList changed = {}) const
    {
        return HistoryEvent{message.id, message.threadId, message.labels, std::move(changed)};
    }

    void insert(StoredMessage message)
    {
        if (messages.count(message.id))
            throw std::logic_error("GmailMailbox: a message with this id exists already");
        indexAttachments(message, message.root, QString());
        QStringList& thread = threads[message.threadId];
        const qint64 date = message.internalDate;
        auto position = std::find_if(thread.begin(), thread.end(),
                                     [&](const QString& id) { return messages.at(id).internalDate > date; });
        thread.insert(position, message.id);
        const QString id = message.id;
        messages.emplace(id, std::move(message));
        record(HistoryRecord::Type::Added, {eventFor(messages.at(id))});
    }

    // Adds and removes labels on the messages; one history record per kind of change.
    void changeLabels(const QStringList& ids, const QStringList& add, const QStringList& remove)
    {
        QList<HistoryEvent> added, removed;
        for (const auto& id : ids) {
            StoredMessage& message = messages.at(id);
            QStringList gained, lost;
            for (const auto& label : add)
                if (!message.labels.contains(label) && !gained.contains(label))
                    gained.push_back(label);
            for (const auto& label : remove)
                if (message.labels.contains(label) && !add.contains(label) && !lost.contains(label))
                    lost.push_back(label);
            message.labels.append(gained);
            message.labels.removeIf([&](const QString& label) { return lost.contains(label); });
            if (!gained.isEmpty())
                added.push_back(eventFor(message, gained));
            if (!lost.isEmpty())
                removed.push_back(eventFor(message, lost));
        }
        record(HistoryRecord::Type::LabelsAdded, added);
        record(HistoryRecord::Type::LabelsRemoved, removed);
    }

    bool validLabel(const QString& label) const
    {
        return systemLabels.contains(label) || userLabels.contains(label);
    }

    qint64 latestDate(const QStringList& thread) const
    {
        qint64 latest = 0;
        for (const auto& id : thread)
            latest = std::max(latest, messages.at(id).internalDate);
        return latest;
    }

    QStringList threadsNewestFirst() const
    {
        QStringList ids;
        for (const auto& [id, list] : threads)
            ids.push_back(id);
        std::stable_sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
            const qint64 da = latestDate(threads.at(a));
            const qint64 db = latestDate(threads.at(b));
            return da != db ? da > db : a > b;
        });
        return ids;
    }

    // ---- page tokens ----

    QString tokenFor(const QString& key, int offset)
    {
        const QString slot = key + u'|' + QString::number(offset) + u'|' + QString::number(tokenGeneration);
        auto existing = tokenTexts.find(slot);
        if (existing != tokenTexts.end())
            return *existing;
        const QString token = QString::number(Q_UINT64_C(10000000000000000000) + (++tokenCounter) * 7919);
        tokenTexts.insert(slot, token);
        tokens.insert(token, PageKey{key, offset, tokenGeneration});
        return token;
    }

    // The offset a token stands for; nothing when it is unknown, stale or for another list.
    std::optional<int> offsetOf(const QString& token, const QString& key) const
    {
        auto it = tokens.find(token);
        if (it == tokens.end() || it->key != key || it->generation != tokenGeneration)
            return std::nullopt;
        return it->offset;
    }

    std::optional<QString> nextToken(const QString& key, int offset, int pageSize, int total)
    {
        if (offset + pageSize < total)
            return tokenFor(key, offset + pageSize);
        if (loopTokens)
            return tokenFor(key, pageSize);
        return std::nullopt;
    }

    // ---- JSON forms ----

    Json partJson(const StoredMessage& message, const MimePart& part, const QString& partId, const MimeHeaders& headers) const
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
        if (part.bodyOverride) {
            json["body"] = json::parse(*part.bodyOverride);
        } else {
            Json body = Json::object();
            if (part.isMultipart()) {
                body["size"] = 0;
            } else if (part.dataOverride) {
                body["size"] = part.body.size();
                body["data"] = part.dataOverride->toStdString();
            } else if (servedSeparately(part)) {
                body["attachmentId"] = attachmentIdFor(message.id, partId).toStdString();
                body["size"] = part.body.size();
            } else {
                body["size"] = part.body.size();
                if (!part.body.isEmpty())
                    body["data"] = mime::base64Url(part.body).toStdString();
            }
            json["body"] = body;
        }
        if (part.isMultipart()) {
            Json children = Json::array();
            for (qsizetype i = 0; i < part.parts.size(); ++i) {
                const QString childId = partId.isEmpty() ? QString::number(i) : partId + u'.' + QString::number(i);
                children.push_back(partJson(message, part.parts[i], childId, part.parts[i].headers));
            }
            json["parts"] = children;
        }
        return json;
    }

    Json messageJson(const StoredMessage& message, Format format, const QStringList& metadataHeaders) const
    {
        Json json = Json::object();
        json["id"] = message.id.toStdString();
        json["threadId"] = message.threadId.toStdString();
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
        json["historyId"] = QString::number(message.historyId).toStdString();
        json["internalDate"] = QString::number(message.internalDate).toStdString();
        return json;
    }

    quint64 threadHistory(const QStringList& ids) const
    {
        quint64 latest = 0;
        for (const auto& id : ids)
            latest = std::max(latest, messages.at(id).historyId);
        return latest;
    }

    // ---- routes ----

    static std::optional<QString> value(const QueryList& query, const QString& name)
    {
        for (const auto& [key, v] : query)
            if (key == name)
                return v;
        return std::nullopt;
    }

    static QStringList values(const QueryList& query, const QString& name)
    {
        QStringList list;
        for (const auto& [key, v] : query)
            if (key == name)
                list.push_back(v);
        return list;
    }

    static std::optional<Answer> selectFields(const Json& answer, fields::Resource resource, const QueryList& query,
                                              Answer& out)
    {
        QString error;
        auto selected = fields::select(answer, resource, value(query, "fields").value_or(QString()), &error);
        if (!selected)
            return errorAnswer(400, error, "invalidParameter");
        out = jsonAnswer(*selected);
        return std::nullopt;
    }

    Answer withFields(const Json& answer, fields::Resource resource, const QueryList& query) const
    {
        Answer out;
        if (auto error = selectFields(answer, resource, query, out))
            return *error;
        return out;
    }

    static std::optional<int> pageSize(const QueryList& query, int standard)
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

    static std::optional<Format> formatOf(const QueryList& query)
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

    Answer profile(const QueryList& query) const
    {
        Json json = Json::object();
        json["emailAddress"] = address.toStdString();
        json["messagesTotal"] = messages.size();
        json["threadsTotal"] = threads.size();
        json["historyId"] = QString::number(currentHistory).toStdString();
        return withFields(json, fields::Resource::Profile, query);
    }

    Answer listThreads(const QueryList& query)
    {
        const auto size = pageSize(query, 100);
        if (!size)
            return errorAnswer(400, "Invalid maxResults", "invalidArgument");
        QStringList labelIds = values(query, "labelIds");
        const QString q = value(query, "q").value_or(QString());
        const bool includeSpamTrash = value(query, "includeSpamTrash") == QStringLiteral("true");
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
        const bool reachesSpamTrash = includeSpamTrash || search.reachesSpamOrTrash() || labelIds.contains("TRASH")
            || labelIds.contains("SPAM");
        QStringList matching;
        for (const auto& threadId : threadsNewestFirst()) {
            for (const auto& id : threads.at(threadId)) {
                const StoredMessage& message = messages.at(id);
                if (!reachesSpamTrash && (message.labels.contains("TRASH") || message.labels.contains("SPAM")))
                    continue;
                bool labelled = true;
                for (const auto& label : labelIds)
                    labelled &= message.labels.contains(label);
                if (labelled && (q.isEmpty() || search.matches(searchable(message)))) {
                    matching.push_back(threadId);
                    break;
                }
            }
        }

        Json json = Json::object();
        Json list = Json::array();
        for (qsizetype i = offset; i < matching.size() && i < offset + *size; ++i) {
            const QStringList& ids = threads.at(matching[i]);
            Json item = Json::object();
            item["id"] = matching[i].toStdString();
            item["snippet"] = messages.at(ids.last()).snippet.toStdString();
            item["historyId"] = QString::number(threadHistory(ids)).toStdString();
            list.push_back(item);
        }
        if (!list.empty())
            json["threads"] = list;
        if (auto next = nextToken(key, offset, *size, static_cast<int>(matching.size())))
            json["nextPageToken"] = next->toStdString();
        json["resultSizeEstimate"] = matching.size();
        return withFields(json, fields::Resource::ThreadList, query);
    }

    Answer getThread(const QString& id, const QueryList& query) const
    {
        auto thread = threads.find(id);
        if (thread == threads.end())
            return errorAnswer(404, "Requested entity was not found.", "notFound");
        const auto format = formatOf(query);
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

    Answer getMessage(const QString& id, const QueryList& query) const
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

    Answer getAttachment(const QString& messageId, const QString& attachmentId, const QueryList& query) const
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

    Answer listHistory(const QueryList& query)
    {
        const auto startText = value(query, "startHistoryId");
        bool ok = false;
        const quint64 start = startText ? startText->toULongLong(&ok) : 0;
        if (!ok)
            return errorAnswer(400, "Invalid startHistoryId", "invalidArgument");
        if (start < oldestCursor)
            return errorAnswer(404, "Requested entity was not found.", "notFound");
        const auto size = pageSize(query, 100);
        if (!size)
            return errorAnswer(400, "Invalid maxResults", "invalidArgument");
        const QString labelId = value(query, "labelId").value_or(QString());
        const QStringList types = values(query, "historyTypes");
        const QString key = QStringLiteral("history|") + QString::number(start) + u'|' + labelId + u'|' + types.join(u',');
        int offset = 0;
        if (const auto token = value(query, "pageToken")) {
            const auto known = offsetOf(*token, key);
            if (!known)
                return errorAnswer(400, "Invalid pageToken", "invalidArgument");
            offset = *known;
        }

        static const std::map<HistoryRecord::Type, std::pair<const char*, const char*>> names = {
            {HistoryRecord::Type::Added, {"messageAdded", "messagesAdded"}},
            {HistoryRecord::Type::Deleted, {"messageDeleted", "messagesDeleted"}},
            {HistoryRecord::Type::LabelsAdded, {"labelAdded", "labelsAdded"}},
            {HistoryRecord::Type::LabelsRemoved, {"labelRemoved", "labelsRemoved"}},
        };
        QList<Json> records;
        for (const auto& record : history) {
            if (record.id <= start)
                continue;
            const auto name = names.find(record.type);
            if (!types.isEmpty() && (name == names.end() || !types.contains(QLatin1String(name->second.first))))
                continue;
            QList<HistoryEvent> events;
            for (const auto& event : record.events)
                if (labelId.isEmpty() || event.messageLabels.contains(labelId))
                    events.push_back(event);
            if (events.isEmpty())
                continue;
            Json json = Json::object();
            json["id"] = QString::number(record.id).toStdString();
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
                    if (record.type != HistoryRecord::Type::Deleted)
                        message["labelIds"] = strings(event.messageLabels);
                    Json item = Json::object();
                    item["message"] = message;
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
        json["historyId"] = QString::number(currentHistory).toStdString();
        return withFields(json, fields::Resource::HistoryList, query);
    }

    Answer modify(const QString& threadId, const QByteArray& body, const QueryList& query)
    {
        if (!modifyScope)
            return scopeRefusal();
        auto thread = threads.find(threadId);
        if (thread == threads.end())
            return errorAnswer(404, "Requested entity was not found.", "notFound");
        QStringList add, remove;
        try {
            const Json request = json::parse(body);
            add = json::optionalStrings(request, "addLabelIds").value_or(QStringList());
            remove = json::optionalStrings(request, "removeLabelIds").value_or(QStringList());
        } catch (const std::exception&) {
            return errorAnswer(400, "Invalid JSON payload received.", "badRequest");
        }
        if (add.isEmpty() && remove.isEmpty())
            return errorAnswer(400, "No label add or removes specified", "invalidArgument");
        for (const auto& label : add + remove)
            if (!validLabel(label))
                return errorAnswer(400, QStringLiteral("Invalid label: %1").arg(label), "invalidArgument");
        changeLabels(thread->second, add, remove);
        Json json = Json::object();
        json["id"] = threadId.toStdString();
        Json list = Json::array();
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

    Answer send(const QByteArray& body, const QueryList& query)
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
        auto source = mime::fromBase64Url(rawText.toLatin1());
        if (!source) {
            auto standard = QByteArray::fromBase64Encoding(rawText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!standard)
                return errorAnswer(400, "Invalid value for ByteString", "invalidArgument");
            source = *standard;
        }
        if (source->size() > 35 * 1024 * 1024)
            return errorAnswer(413, "Request payload size exceeds the limit", "uploadTooLarge");
        auto [headers, root] = mime::parse(*source);
        StoredMessage message;
        message.headers = headers;
        const QString recipients = text(message.header("To").value_or(QByteArray())) + u','
            + text(message.header("Cc").value_or(QByteArray())) + u',' + text(message.header("Bcc").value_or(QByteArray()));
        if (!recipients.contains(u'@'))
            return errorAnswer(400, "Invalid To header", "invalidArgument");

        message.id = newId();
        message.threadId = message.id;
        if (threadId) {
            auto thread = threads.find(*threadId);
            if (thread == threads.end())
                return errorAnswer(404, "Requested entity was not found.", "notFound");
            const StoredMessage& first = messages.at(thread->second.first());
            // Gmail keeps a message in the asked thread only when the subjects agree.
            if (normalisedSubject(text(first.header("Subject").value_or(QByteArray())))
                == normalisedSubject(text(message.header("Subject").value_or(QByteArray()))))
                message.threadId = *threadId;
        }
        message.labels = {"SENT"};
        if (recipients.contains(address, Qt::CaseInsensitive))
            message.labels += QStringList{"INBOX", "UNREAD"};
        lastDate = std::max(lastDate + 1000, QDateTime::currentMSecsSinceEpoch());
        message.internalDate = lastDate;
        message.root = std::move(root);
        message.raw = *source;
        message.snippet = snippetOf(message.root);
        const QString id = message.id;
        insert(std::move(message));
        const StoredMessage& stored = messages.at(id);
        Json json = Json::object();
        json["id"] = stored.id.toStdString();
        json["threadId"] = stored.threadId.toStdString();
        json["labelIds"] = strings(stored.labels);
        return withFields(json, fields::Resource::Message, query);
    }

    static Answer scopeRefusal()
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

    Answer route(const QByteArray& method, const QStringList& segments, const QueryList& query, const QByteArray& body)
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
        return errorAnswer(404, "Not Found");
    }

    // ---- faults ----

    std::optional<Fault> takeFault(const QString& routeText, bool batchRoute)
    {
        for (qsizetype i = 0; i < faults.size(); ++i) {
            FaultRule& rule = faults[i];
            const bool batchOnly = rule.fault.kind == Fault::Kind::BatchParts || rule.fault.kind == Fault::Kind::BatchType;
            if (batchOnly != batchRoute && batchOnly)
                continue;
            if (!rule.pattern.match(routeText).hasMatch())
                continue;
            Fault fault = rule.fault;
            if (rule.remaining > 0 && --rule.remaining == 0)
                faults.removeAt(i);
            return fault;
        }
        return std::nullopt;
    }

    static Answer faultAnswer(const Fault& fault)
    {
        if (fault.kind == Fault::Kind::Body) {
            Answer answer;
            answer.status = fault.status;
            answer.headers.emplace_back("Content-Type", fault.contentType);
            answer.body = fault.body;
            return answer;
        }
        Answer answer = errorAnswer(fault.status, fault.status == 429 ? QStringLiteral("Too many concurrent requests for user")
                                                                       : QStringLiteral("Scripted failure"),
                                    fault.reason);
        if (fault.retryAfter)
            answer.headers.emplace_back("Retry-After", *fault.retryAfter);
        return answer;
    }

    // One request under the users/me base, on its own or inside a batch.
    Answer dispatch(const QByteArray& method, const QStringList& segments, const QueryList& query,
                    const QByteArray& body, bool inBatch)
    {
        const QString routeText = segments.join(u'/');
        Answer answer;
        const auto fault = takeFault(routeText, false);
        if (fault && (fault->kind == Fault::Kind::Status || fault->kind == Fault::Kind::Body)) {
            answer = faultAnswer(*fault);
        } else if (fault && fault->kind == Fault::Kind::Drop && !inBatch) {
            answer.drop = true;
        } else {
            answer = route(method, segments, query, body);
            if (fault && fault->kind == Fault::Kind::Rewrite) {
                Json json = json::parse(answer.body);
                fault->rewrite(json);
                answer.body = json::serialize(json);
            } else if (fault && fault->kind == Fault::Kind::Truncated) {
                if (inBatch)
                    answer.body = answer.body.left(answer.body.size() / 2);
                else
                    answer.truncate = true;
            } else if (fault && !inBatch) {
                sendBadly(answer, *fault);
            }
        }
        served.push_back(ServedRequest{method, routeText, query, body, inBatch, answer.status});
        return answer;
    }

    bool authorised(const RecordedRequest& request) const
    {
        return request.header("Authorization") == "Bearer " + token.toUtf8();
    }

    static QStringList segmentsOf(const QByteArray& rawPath, bool& underBase)
    {
        static const QByteArray base = "/gmail/v1/users/me/";
        underBase = rawPath.startsWith(base);
        QStringList segments;
        if (!underBase)
            return segments;
        for (const QByteArray& piece : rawPath.mid(base.size()).split('/'))
            segments.push_back(QString::fromUtf8(QByteArray::fromPercentEncoding(piece)));
        return segments;
    }

    Answer batch(const RecordedRequest& request)
    {
        const auto fault = takeFault(QStringLiteral("batch"), true);
        if (fault && (fault->kind == Fault::Kind::Status || fault->kind == Fault::Kind::Body)) {
            Answer answer = faultAnswer(*fault);
            served.push_back(ServedRequest{request.method, "batch", {}, request.body, false, answer.status});
            return answer;
        }
        if (fault && fault->kind == Fault::Kind::Drop) {
            Answer answer;
            answer.drop = true;
            return answer;
        }
        const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
        const QByteArray boundary = mime::parameter(contentType, "boundary").value_or(QString()).toUtf8();
        if (request.method != "POST" || mime::bareValue(contentType).toLower() != "multipart/mixed" || boundary.isEmpty())
            return errorAnswer(400, "Invalid multipart request with 0 mime parts.", "badRequest");

        // The enclosed requests, read as Google reads them: MIME part header, blank line, HTTP request.
        QList<QByteArray> chunks;
        {
            const QByteArray normalised = QByteArray(request.body).replace("\r\n", "\n");
            const QList<QByteArray> pieces = ('\n' + normalised).split('\n');
            QByteArray current;
            bool inside = false;
            for (const QByteArray& line : pieces) {
                if (line == "--" + boundary || line == "--" + boundary + "--") {
                    if (inside)
                        chunks.push_back(current);
                    current.clear();
                    inside = line == "--" + boundary;
                    continue;
                }
                if (inside)
                    current += line + '\n';
            }
        }
        if (chunks.isEmpty())
            return errorAnswer(400, "Invalid multipart request with 0 mime parts.", "badRequest");
        if (chunks.size() > 100)
            return errorAnswer(400, "Too many requests in batch", "badRequest");

        QList<Answer> answers;
        for (const QByteArray& chunk : chunks) {
            QByteArray afterPartHeader;
            const MimeHeaders partHeaders = mime::parse(chunk).first;
            const qsizetype blank = chunk.indexOf("\n\n");
            afterPartHeader = blank < 0 ? QByteArray() : chunk.mid(blank + 2);
            bool http = false;
            for (const auto& [name, value] : partHeaders)
                http |= name.compare("Content-Type", Qt::CaseInsensitive) == 0 && value.trimmed() == "application/http";
            const QList<QByteArray> requestLine = afterPartHeader.left(afterPartHeader.indexOf('\n')).trimmed().split(' ');
            if (!http || requestLine.size() < 2) {
                answers.push_back(errorAnswer(400, "Invalid part", "badRequest"));
                continue;
            }
            const QByteArray target = requestLine[1];
            const qsizetype question = target.indexOf('?');
            RecordedRequest enclosed;
            enclosed.method = requestLine[0];
            enclosed.path = question < 0 ? target : target.left(question);
            enclosed.query = question < 0 ? QByteArray() : target.mid(question + 1);
            bool underBase = false;
            const QStringList segments = segmentsOf(enclosed.path, underBase);
            if (!underBase) {
                answers.push_back(errorAnswer(404, "Not Found"));
                continue;
            }
            answers.push_back(dispatch(enclosed.method, segments, enclosed.queryItems(), {}, true));
        }
        served.push_back(ServedRequest{request.method, "batch", {}, request.body, false, 200});

        if (fault && fault->kind == Fault::Kind::BatchParts) {
            for (int i = 0; i < fault->partsDelta; ++i)
                answers.push_back(answers.last());
            for (int i = 0; i < -fault->partsDelta && !answers.isEmpty(); ++i)
                answers.removeLast();
        }
        const QByteArray answerBoundary = "batch_" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QByteArray out;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const Answer& part = answers[i];
            out += "--" + answerBoundary + "\r\n";
            out += "Content-Type: application/http\r\n";
            out += "Content-ID: <response-item" + QByteArray::number(i + 1) + ">\r\n\r\n";
            out += "HTTP/1.1 " + QByteArray::number(part.status) + ' ' + (part.status == 200 ? "OK" : "Error") + "\r\n";
            for (const auto& [name, value] : part.headers)
                out += name + ": " + value + "\r\n";
            out += "Vary: Origin\r\n\r\n";
            out += part.body + "\r\n";
        }
        out += "--" + answerBoundary + "--\r\n";
        Answer answer;
        answer.headers.emplace_back("Content-Type", fault && fault->kind == Fault::Kind::BatchType
                                                        ? fault->contentType
                                                        : "multipart/mixed; boundary=" + answerBoundary);
        answer.body = out;
        if (fault && fault->kind == Fault::Kind::Truncated)
            answer.truncate = true;
        if (fault)
            sendBadly(answer, *fault);
        return answer;
    }

    // The faults that spoil only the sending of an answer already made.
    static void sendBadly(Answer& answer, const Fault& fault)
    {
        if (fault.kind == Fault::Kind::Cut)
            answer.cutAfter = fault.cutAfter;
        else if (fault.kind == Fault::Kind::Stall)
            answer.delay = fault.delay;
    }

    Answer handle(const RecordedRequest& request)
    {
        if (!authorised(request)) {
            Answer answer = errorAnswer(401, "Request had invalid authentication credentials.", "authError");
            served.push_back(ServedRequest{request.method, QString::fromUtf8(request.path), request.queryItems(),
                                           request.body, false, 401});
            return answer;
        }
        if (request.path == "/batch")
            return batch(request);
        bool underBase = false;
        const QStringList segments = segmentsOf(request.path, underBase);
        if (!underBase)
            return errorAnswer(404, "Not Found");
        return dispatch(request.method, segments, request.queryItems(), request.body, false);
    }

    // ---- the builder ----

    StoredMessage build(Mail mail)
    {
        StoredMessage message;
        message.id = mail.id_.isEmpty() ? newId() : mail.id_;
        message.threadId = mail.threadId_.isEmpty() ? message.id : mail.threadId_;
        message.labels = mail.labels_;
        if (mail.date_) {
            message.internalDate = *mail.date_;
            lastDate = std::max(lastDate, *mail.date_);
        } else {
            lastDate += 60000;
            message.internalDate = lastDate;
        }

        if (mail.raw_) {
            auto [headers, root] = mime::parse(*mail.raw_);
            message.headers = std::move(headers);
            message.root = std::move(root);
            message.raw = *mail.raw_;
        } else {
            MimeHeaders headers = mail.headers_;
            const auto has = [&](const char* name) {
                return std::any_of(headers.begin(), headers.end(),
                                   [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
            };
            if (!has("Date")) {
                const QDateTime when = QDateTime::fromMSecsSinceEpoch(message.internalDate, QTimeZone::utc());
                headers.emplace_back("Date", QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " +0000");
            }
            if (mail.messageId_ && !has("Message-ID"))
                headers.emplace_back("Message-ID", "<" + message.id.toUtf8() + "@mail.exemple.test>");
            headers.emplace_back("MIME-Version", "1.0");

            MimePart root;
            if (mail.payload_) {
                root = *mail.payload_;
            } else {
                QList<MimePart> bodies;
                if (mail.text_)
                    bodies.push_back(MimePart::text(*mail.text_));
                if (mail.html_)
                    bodies.push_back(MimePart::text(*mail.html_, "html"));
                if (bodies.isEmpty())
                    bodies.push_back(MimePart::text(QString()));
                root = bodies.size() == 1 ? bodies.first() : MimePart::multipart("alternative", bodies);
                if (!mail.inline_.isEmpty())
                    root = MimePart::multipart("related", QList<MimePart>{root} + mail.inline_);
                if (!mail.attachments_.isEmpty())
                    root = MimePart::multipart("mixed", QList<MimePart>{root} + mail.attachments_);
            }
            message.raw = mime::render(headers, root);
            message.headers = headers + root.headers;
            message.root = std::move(root);
        }
        message.snippet = mail.snippet_ ? *mail.snippet_ : snippetOf(message.root);
        return message;
    }
};

GmailMailbox::GmailMailbox(QString address, QString token) : d(std::make_unique<State>())
{
    d->address = std::move(address);
    d->token = std::move(token);
}

GmailMailbox::~GmailMailbox() = default;

void GmailMailbox::serve(TestServer& server)
{
    server.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

std::optional<ScriptedResponse> GmailMailbox::handle(const RecordedRequest& request)
{
    Answer answer;
    {
        QMutexLocker lock(&d->mutex);
        answer = d->handle(request);
    }
    ScriptedResponse response;
    response.status = answer.status;
    response.headers = answer.headers;
    response.body = answer.body;
    response.truncate = answer.truncate;
    response.dropConnection = answer.drop;
    response.cutAfter = answer.cutAfter;
    response.reset = answer.cutAfter.has_value();
    response.delay = answer.delay;
    return response;
}

QString GmailMailbox::address() const
{
    QMutexLocker lock(&d->mutex);
    return d->address;
}

QString GmailMailbox::token() const
{
    QMutexLocker lock(&d->mutex);
    return d->token;
}

void GmailMailbox::setToken(QString token)
{
    QMutexLocker lock(&d->mutex);
    d->token = std::move(token);
}

void GmailMailbox::setScopes(bool modify, bool send)
{
    QMutexLocker lock(&d->mutex);
    d->modifyScope = modify;
    d->sendScope = send;
}

void GmailMailbox::addUserLabel(const QString& labelId)
{
    QMutexLocker lock(&d->mutex);
    d->userLabels.insert(labelId);
}

QString GmailMailbox::add(Mail mail)
{
    QMutexLocker lock(&d->mutex);
    StoredMessage message = d->build(std::move(mail));
    const QString id = message.id;
    d->insert(std::move(message));
    return id;
}

void GmailMailbox::addLabels(const QString& messageId, const QStringList& labels)
{
    QMutexLocker lock(&d->mutex);
    d->changeLabels({messageId}, labels, {});
}

void GmailMailbox::removeLabels(const QString& messageId, const QStringList& labels)
{
    QMutexLocker lock(&d->mutex);
    d->changeLabels({messageId}, {}, labels);
}

void GmailMailbox::modifyThread(const QString& threadId, const QStringList& add, const QStringList& remove)
{
    QMutexLocker lock(&d->mutex);
    d->changeLabels(d->threads.at(threadId), add, remove);
}

void GmailMailbox::deleteMessage(const QString& messageId)
{
    QMutexLocker lock(&d->mutex);
    auto it = d->messages.find(messageId);
    if (it == d->messages.end())
        return;
    const HistoryEvent event = d->eventFor(it->second);
    QStringList& thread = d->threads.at(it->second.threadId);
    thread.removeAll(messageId);
    if (thread.isEmpty())
        d->threads.erase(it->second.threadId);
    d->messages.erase(it);
    d->record(HistoryRecord::Type::Deleted, {event});
}

void GmailMailbox::touch(const QString& messageId)
{
    QMutexLocker lock(&d->mutex);
    d->record(HistoryRecord::Type::Plain, {d->eventFor(d->messages.at(messageId))});
}

QString GmailMailbox::historyId() const
{
    QMutexLocker lock(&d->mutex);
    return QString::number(d->currentHistory);
}

void GmailMailbox::expireHistory()
{
    QMutexLocker lock(&d->mutex);
    d->oldestCursor = d->currentHistory;
}

void GmailMailbox::expirePageTokens()
{
    QMutexLocker lock(&d->mutex);
    ++d->tokenGeneration;
}

void GmailMailbox::setPageTokensLoop(bool loop)
{
    QMutexLocker lock(&d->mutex);
    d->loopTokens = loop;
}

void GmailMailbox::fail(const QString& pattern, Fault fault, int times)
{
    QMutexLocker lock(&d->mutex);
    d->faults.push_back(FaultRule{globToRegex(pattern), std::move(fault), times});
}

void GmailMailbox::clearFaults()
{
    QMutexLocker lock(&d->mutex);
    d->faults.clear();
}

QStringList GmailMailbox::threadIds() const
{
    QMutexLocker lock(&d->mutex);
    return d->threadsNewestFirst();
}

QStringList GmailMailbox::messageIds(const QString& threadId) const
{
    QMutexLocker lock(&d->mutex);
    auto it = d->threads.find(threadId);
    return it == d->threads.end() ? QStringList() : it->second;
}

QStringList GmailMailbox::labels(const QString& messageId) const
{
    QMutexLocker lock(&d->mutex);
    auto it = d->messages.find(messageId);
    return it == d->messages.end() ? QStringList() : it->second.labels;
}

std::optional<QString> GmailMailbox::threadOf(const QString& messageId) const
{
    QMutexLocker lock(&d->mutex);
    auto it = d->messages.find(messageId);
    if (it == d->messages.end())
        return std::nullopt;
    return it->second.threadId;
}

QByteArray GmailMailbox::rawSource(const QString& messageId) const
{
    QMutexLocker lock(&d->mutex);
    auto it = d->messages.find(messageId);
    return it == d->messages.end() ? QByteArray() : it->second.raw;
}

QList<ServedRequest> GmailMailbox::served() const
{
    QMutexLocker lock(&d->mutex);
    return d->served;
}

QList<ServedRequest> GmailMailbox::served(const QString& routePattern) const
{
    QMutexLocker lock(&d->mutex);
    const QRegularExpression pattern = globToRegex(routePattern);
    QList<ServedRequest> matching;
    for (const auto& request : d->served)
        if (pattern.match(request.route).hasMatch())
            matching.push_back(request);
    return matching;
}

void GmailMailbox::clearServed()
{
    QMutexLocker lock(&d->mutex);
    d->served.clear();
}

}  // namespace veltrona::test
