/*
 * Keeps a mailbox in memory and answers a test server's requests from it. A Mail gathers what a
 * test says about a message, build() turns it into headers, a MIME tree, a source and a snippet,
 * and insert() files it in its thread. Messages added, relabelled, touched or deleted leave
 * records in a history. Once the mailbox is constructed, its public methods take the mutex before
 * they touch the shared state, while the State methods here take no lock and rely on the caller
 * holding it.
 */
#include "support/GmailMailboxState.h"


#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <stdexcept>

namespace veltrona::test {

// ---------------------------------------------------------------------------------------------
// Mail

Mail::Mail(QString id) : id_(std::move(id)) {}

// Without a thread id, build() uses the message's own id, so the message starts a thread of its
// own.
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

// Without a date, build() places the message one minute after the latest date it has given out or
// been given.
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

// Adds and never replaces, so a header can be repeated. A Date or Message-ID given here, in upper
// or lower case, keeps build() from writing its own.
Mail& Mail::header(const QByteArray& name, const QString& value)
{
    headers_.emplace_back(name, value.toUtf8());
    return *this;
}

// Stops only the generated header; one given through header() is still written.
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

// Has no effect on a mail that also has payload() or raw(), since build() then takes the body from
// there.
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

// Takes the place of the text, HTML, inline images and attachments; the headers given through
// header() still apply.
Mail& Mail::payload(MimePart root)
{
    payload_ = std::move(root);
    return *this;
}

// Takes the place of the headers and of every body setter. The id, thread, labels, date and
// snippet still come from this object, so a Date header in the source does not set the internal
// date.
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

// The first value when a name is repeated. An absent name gives nothing, which differs from a name
// with an empty value.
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

const QStringList systemLabels = {"INBOX",          "SENT",           "UNREAD",          "STARRED",
                                  "IMPORTANT",      "TRASH",          "SPAM",            "DRAFT",
                                  "CHAT",           "CATEGORY_PERSONAL", "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS",
                                  "CATEGORY_UPDATES", "CATEGORY_FORUMS"};

QRegularExpression globToRegex(const QString& pattern)
{
    QString regex = QRegularExpression::escape(pattern);
    regex.replace(QLatin1String("\\*"), QLatin1String(".*"));
    return QRegularExpression(QRegularExpression::anchoredPattern(regex));
}

QString decodeWithCharset(const MimePart& part)
{
    // A part that names no charset, or one that Qt cannot decode, is read as UTF-8.
    const QString charset = mime::parameter(part.header("Content-Type").value_or(QByteArray()), "charset").value_or("UTF-8");
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return QString::fromUtf8(part.body);
    return decoder.decode(part.body);
}

// Searches depth first and passes over parts with a filename, so an attached text file is not
// taken for the body. `type` must be given in lower case, as only the part's own type is lowered.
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

}  // namespace

namespace gmailbox {

// The text a person would read: the plain body, or the HTML body without its tags.
QString readableText(const MimePart& root)
{
    if (const MimePart* plain = firstLeaf(root, "text/plain"))
        return decodeWithCharset(*plain);
    if (const MimePart* html = firstLeaf(root, "text/html")) {
        QString text = decodeWithCharset(*html);
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        // A tag becomes a blank, not nothing, so the words of "<p>a</p><p>b</p>" do not run
        // together as "ab".
        text.replace(tags, QStringLiteral(" "));
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        // Must come last: done earlier, it would turn "&amp;lt;" into "&lt;", and the step for
        // that entity would then make it "<".
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        return text;
    }
    return {};
}

// Gmail's preview: the first 200 characters of the readable text, blanks collapsed, with HTML's
// special characters written as entities.
QString snippetOf(const MimePart& root)
{
    // Cut before escaping, so the limit counts readable characters and no entity is split. The
    // escaped result can be longer than 200.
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

// Derived from the two ids alone, so the same part gets the same attachment id each time it is
// worked out, and nothing needs to be remembered.
QString attachmentIdFor(const QString& messageId, const QString& partId)
{
    const QByteArray digest = QCryptographicHash::hash((messageId + u'/' + partId).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("ANGjdJ") + QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A part with an empty body is not served separately, even when it has a filename.
bool servedSeparately(const MimePart& part)
{
    return !part.isMultipart() && (part.separate || !part.filename.isEmpty()) && !part.body.isEmpty();
}

}  // namespace gmailbox

namespace {

// Part ids are paths of positions: the root is empty, its children are "0" and "1", and the first
// child of "1" is "1.0". The attachment ids are hashed from them, so the numbering must match
// wherever such ids are worked out.
void indexAttachments(StoredMessage& message, const MimePart& part, const QString& partId)
{
    if (servedSeparately(part))
        message.attachments.insert(attachmentIdFor(message.id, partId), part.body);
    for (qsizetype i = 0; i < part.parts.size(); ++i)
        indexAttachments(message, part.parts[i],
                         partId.isEmpty() ? QString::number(i) : partId + u'.' + QString::number(i));
}

}  // namespace

QString GmailMailbox::State::newId()
{
    // Successive ids are 0x1f1 apart and written in hexadecimal: a counter at 0 gives
    // 18c00000000001f1.
    return QString::number(Q_UINT64_C(0x18c0000000000000) + (++idCounter) * 0x1f1, 16);
}

// One call makes one record, whatever the number of events. With no events it takes no history id,
// so an edit that changes nothing leaves no trace.
void GmailMailbox::State::record(HistoryRecord::Type type, QList<HistoryEvent> events)
{
    if (events.isEmpty())
        return;
    HistoryRecord record;
    record.id = nextHistory();
    record.type = type;
    record.events = std::move(events);
    // Messages still in the mailbox take the record's id as their own history id. A deleted one is
    // already gone by now, hence the lookup.
    for (const auto& event : record.events)
        if (auto it = messages.find(event.messageId); it != messages.end())
            it->second.historyId = record.id;
    history.push_back(std::move(record));
}

// Copies the labels as they stand, so call it after a label change but before a deletion.
HistoryEvent GmailMailbox::State::eventFor(const StoredMessage& message, QStringList changed) const
{
    return HistoryEvent{message.id, message.threadId, message.labels, std::move(changed)};
}

void GmailMailbox::State::insert(StoredMessage message)
{
    // Checked before anything is changed, so a refused message leaves the mailbox as it was.
    if (messages.count(message.id))
        throw std::logic_error("GmailMailbox: a message with this id exists already");
    indexAttachments(message, message.root, QString());
    QStringList& thread = threads[message.threadId];
    const qint64 date = message.internalDate;
    // Finds the first message that is strictly newer, which keeps a thread oldest first and equal
    // dates in order of arrival: a new 20 added to 10, 20, 30 goes just before the 30.
    auto position = std::find_if(thread.begin(), thread.end(),
                                 [&](const QString& id) { return messages.at(id).internalDate > date; });
    thread.insert(position, message.id);
    const QString id = message.id;
    messages.emplace(id, std::move(message));
    // Read back from the map, because `message` was moved from on the line above.
    record(HistoryRecord::Type::Added, {eventFor(messages.at(id))});
}

// The ids must exist: at() throws for an unknown one, and changes already made to earlier messages
// then stay without a record.
void GmailMailbox::State::changeLabels(const QStringList& ids, const QStringList& add, const QStringList& remove)
{
    QList<HistoryEvent> added, removed;
    for (const auto& id : ids) {
        StoredMessage& message = messages.at(id);
        QStringList gained, lost;
        // Only real changes count. With INBOX and UNREAD present, adding INBOX and STARRED while
        // removing UNREAD gains STARRED and loses UNREAD.
        for (const auto& label : add)
            if (!message.labels.contains(label) && !gained.contains(label))
                gained.push_back(label);
        // A label in both lists is kept: adding wins over removing.
        for (const auto& label : remove)
            if (message.labels.contains(label) && !add.contains(label) && !lost.contains(label))
                lost.push_back(label);
        message.labels.append(gained);
        message.labels.removeIf([&](const QString& label) { return lost.contains(label); });
        // Both events are made after both changes, so each shows the message's final labels.
        if (!gained.isEmpty())
            added.push_back(eventFor(message, gained));
        if (!lost.isEmpty())
            removed.push_back(eventFor(message, lost));
    }
    // The additions to all the messages share one record and the removals another, in that order.
    record(HistoryRecord::Type::LabelsAdded, added);
    record(HistoryRecord::Type::LabelsRemoved, removed);
}

bool GmailMailbox::State::validLabel(const QString& label) const
{
    return systemLabels.contains(label) || userLabels.contains(label);
}

qint64 GmailMailbox::State::latestDate(const QStringList& thread) const
{
    qint64 latest = 0;
    for (const auto& id : thread)
        latest = std::max(latest, messages.at(id).internalDate);
    return latest;
}

QStringList GmailMailbox::State::threadsNewestFirst() const
{
    QStringList ids;
    for (const auto& [id, list] : threads)
        ids.push_back(id);
    std::stable_sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
        const qint64 da = latestDate(threads.at(a));
        const qint64 db = latestDate(threads.at(b));
        // Threads with the same latest date go by id, highest first, so the order is the same on
        // each call.
        return da != db ? da > db : a > b;
    });
    return ids;
}

// Makes the message without storing it, but moves the id counter and the running date, so the
// order in which mails are built shows in the ids and dates they are given.
StoredMessage GmailMailbox::State::build(Mail mail)
{
    StoredMessage message;
    message.id = mail.id_.isEmpty() ? newId() : mail.id_;
    message.threadId = mail.threadId_.isEmpty() ? message.id : mail.threadId_;
    message.labels = mail.labels_;
    if (mail.date_) {
        message.internalDate = *mail.date_;
        // An older mail does not turn the running date back: at 1000000, a mail dated 500000
        // leaves it there, and the next undated one gets 1060000.
        lastDate = std::max(lastDate, *mail.date_);
    } else {
        lastDate += 60000;
        message.internalDate = lastDate;
    }

    if (mail.raw_) {
        auto [headers, root] = mime::parse(*mail.raw_);
        message.headers = std::move(headers);
        message.root = std::move(root);
        // The source is kept byte for byte, not rendered again from the parsed parts.
        message.raw = *mail.raw_;
    } else {
        MimeHeaders headers = mail.headers_;
        const auto has = [&](const char* name) {
            return std::any_of(headers.begin(), headers.end(),
                               [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
        };
        if (!has("Date")) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(message.internalDate, QTimeZone::utc());
            // The C locale writes English day and month names whatever the machine's settings, and
            // the fixed offset is right because `when` is in UTC.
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
            // A mail with no body still gets one empty text part, so that there is a root to
            // render.
            if (bodies.isEmpty())
                bodies.push_back(MimePart::text(QString()));
            // Wraps from the inside out, adding a layer only when it has something to hold. Text,
            // HTML, an image and a file give mixed(related(alternative(text, html), image), file);
            // text and a file alone give mixed(text, file).
            root = bodies.size() == 1 ? bodies.first() : MimePart::multipart("alternative", bodies);
            if (!mail.inline_.isEmpty())
                root = MimePart::multipart("related", QList<MimePart>{root} + mail.inline_);
            if (!mail.attachments_.isEmpty())
                root = MimePart::multipart("mixed", QList<MimePart>{root} + mail.attachments_);
        }
        message.raw = mime::render(headers, root);
        // The stored list joins the root part's headers to the message's own, while render() above
        // is given the two separately.
        message.headers = headers + root.headers;
        message.root = std::move(root);
    }
    // A snippet given by the test is used word for word; only a derived one is shortened and
    // escaped.
    message.snippet = mail.snippet_ ? *mail.snippet_ : snippetOf(message.root);
    return message;
}

GmailMailbox::GmailMailbox(QString address, QString token) : d(std::make_unique<State>())
{
    d->address = std::move(address);
    d->token = std::move(token);
}

GmailMailbox::~GmailMailbox() = default;

void GmailMailbox::serve(TestServer& server)
{
    // The handler keeps a bare pointer to this mailbox, which must therefore outlive the server's
    // use of it.
    server.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

std::optional<ScriptedResponse> GmailMailbox::handle(const RecordedRequest& request)
{
    Answer answer;
    {
        // Held only while the answer is worked out. The response is then filled from that private
        // copy, and a delay is passed on in it instead of being waited for under the lock.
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
    // An answer that is to be cut also asks for a reset; the others do not.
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
    // Building and inserting share one lock, so no other call can come between the choice of an id
    // and its use.
    QMutexLocker lock(&d->mutex);
    StoredMessage message = d->build(std::move(mail));
    const QString id = message.id;
    d->insert(std::move(message));
    return id;
}

void GmailMailbox::addLabels(const QString& messageId, const QStringList& labels)
{
    QMutexLocker lock(&d->mutex);
    // An unknown message id throws, and the labels are not checked against the known ones here.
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
    // Changes every message of the thread, each recording only what changed for it. An unknown
    // thread id throws.
    d->changeLabels(d->threads.at(threadId), add, remove);
}

void GmailMailbox::deleteMessage(const QString& messageId)
{
    QMutexLocker lock(&d->mutex);
    auto it = d->messages.find(messageId);
    if (it == d->messages.end())
        return;
    // Taken first, while the message still exists to be copied from.
    const HistoryEvent event = d->eventFor(it->second);
    QStringList& thread = d->threads.at(it->second.threadId);
    thread.removeAll(messageId);
    // A thread goes with its last message. This must come before the message is erased, as the
    // thread id is read from it.
    if (thread.isEmpty())
        d->threads.erase(it->second.threadId);
    d->messages.erase(it);
    d->record(HistoryRecord::Type::Deleted, {event});
}

// Gives the message a new history id through a record of its own, with its content and labels
// unchanged.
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
    // Moves only the limit: the records themselves stay in the history.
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
    // Rules are kept in the order of the calls, and one pattern may have several. The pattern is
    // turned into an expression here, once.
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
    // Oldest first, as insert() keeps them; an unknown or emptied thread gives an empty list.
    return it == d->threads.end() ? QStringList() : it->second;
}

QStringList GmailMailbox::labels(const QString& messageId) const
{
    QMutexLocker lock(&d->mutex);
    auto it = d->messages.find(messageId);
    return it == d->messages.end() ? QStringList() : it->second.labels;
}

// Gives nothing for a message that was deleted or never added.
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
    // A copy, so the test can go through it while the server goes on answering.
    return d->served;
}

// The pattern must match the whole route, as in fail(); the requests keep the order in which they
// were recorded.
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

// Forgets the requests only, so a test can count from here; messages, history and faults stay.
void GmailMailbox::clearServed()
{
    QMutexLocker lock(&d->mutex);
    d->served.clear();
}

}  // namespace veltrona::test
