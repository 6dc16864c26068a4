/*
 * Decodes Gmail's JSON into a tree of threads, messages and parts, and derives from it what is
 * displayed: letters, attachment lists and conversation rows. Decoding keeps absent fields apart
 * from empty ones, because later choices depend on the difference. The part readers walk the tree
 * depth first in the order received, and some return pointers into it, so the thread must outlive
 * their results. Where a header, text or subject is missing, the builders at the end fall back
 * step by step to a weaker source or a fixed French label.
 */
#include "gmail/GmailThread.h"

#include "gmail/MailSender.h"
#include "model/LogoDomain.h"
#include "model/MailAddress.h"
#include "model/MailCharset.h"
#include "model/MailEnvelope.h"
#include "model/MailHTML.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace veltrona {

namespace {

// Gmail's own trees are a handful of levels deep; an answer nested deeper than this is not a
// message, and refusing it keeps the recursive readers below off the end of the stack.
constexpr int maximumPartDepth = 64;

// Displayed when there is no From header, or when To, Cc and Bcc yield no address.
const QString unknownSender = QStringLiteral("Expéditeur inconnu");
const QString unknownRecipient = QStringLiteral("Destinataire inconnu");

bool isMultipartType(const QString& mimeType)
{
    // Media types compare without regard to letter case (RFC 2045).
    return mimeType.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive);
}

// A whole message carried inside another one: its content is a file for the user to open, named or
// not, and never a body of the message around it.
bool isEmbeddedMessage(const std::optional<QString>& mimeType)
{
    return mimeType && mimeType->trimmed().compare(QLatin1String("message/rfc822"), Qt::CaseInsensitive) == 0;
}

// The root has depth 0, so a part at depth 64 is accepted and one at 65 is refused before its
// fields are read. Since bodyPart(), inlineImages() and collectAttachments() recurse over the same
// tree, this one limit bounds them too.
GmailThread::Part partFromJson(const json::Json& object, int depth)
{
    if (depth > maximumPartDepth)
        throw DecodingError(QStringLiteral("parts: nested too deeply"));
    json::requireObject(object);
    GmailThread::Part part;
    part.mimeType = json::optionalString(object, "mimeType");
    part.filename = json::optionalString(object, "filename");
    if (const json::Json* headers = json::optionalArray(object, "headers")) {
        // Order and duplicates are kept; header() relies on the order when a name occurs twice.
        for (const auto& header : *headers) {
            json::requireObject(header);
            part.headers.push_back({json::requiredString(header, "name"), json::requiredString(header, "value")});
        }
    }
    if (const json::Json* body = json::optionalObject(object, "body"))
        part.body = GmailThread::Part::Body::fromJson(*body);
    if (const json::Json* parts = json::optionalArray(object, "parts")) {
        // Children keep their order, which decides what bodyPart() finds first and how attachments
        // are numbered.
        part.parts.reserve(parts->size());
        for (const auto& child : *parts)
            part.parts.push_back(partFromJson(child, depth + 1));
    }
    return part;
}

// A missing name and one made only of blanks both come out empty, so both count as unnamed.
QString trimmedName(const std::optional<QString>& name)
{
    return name ? name->trimmed() : QString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoding

GmailThread::Part::Body GmailThread::Part::Body::fromJson(const json::Json& object)
{
    // All three fields may be absent. Data that is "" and data that is absent stay different here,
    // and attachmentSource() treats them differently.
    json::requireObject(object);
    Body body;
    body.data = json::optionalString(object, "data");
    body.attachmentId = json::optionalString(object, "attachmentId");
    body.size = json::optionalInteger(object, "size");
    return body;
}

GmailThread::Part GmailThread::Part::fromJson(const json::Json& object)
{
    return partFromJson(object, 0);
}

// A message without a payload is accepted: it has no headers or parts, and its letter rests on the
// snippet.
GmailThread::Message GmailThread::Message::fromJson(const json::Json& object)
{
    json::requireObject(object);
    Message message;
    message.id = json::requiredString(object, "id");
    message.labelIds = json::optionalStrings(object, "labelIds");
    message.snippet = json::optionalString(object, "snippet");
    message.internalDate = json::optionalString(object, "internalDate");
    if (const json::Json* payload = json::optionalObject(object, "payload"))
        message.payload = Part::fromJson(*payload);
    return message;
}

GmailThread::Message GmailThread::Message::decode(const QByteArray& body)
{
    return fromJson(json::parse(body));
}

GmailThread GmailThread::fromJson(const json::Json& object)
{
    json::requireObject(object);
    GmailThread thread;
    thread.id = json::requiredString(object, "id");
    thread.snippet = json::optionalString(object, "snippet");
    // A thread without messages is accepted too and keeps an empty list, for which conversation()
    // returns no row.
    if (const json::Json* messages = json::optionalArray(object, "messages")) {
        thread.messages.reserve(static_cast<qsizetype>(messages->size()));
        for (const auto& message : *messages)
            thread.messages.push_back(Message::fromJson(message));
    }
    return thread;
}

GmailThread GmailThread::decode(const QByteArray& body)
{
    return fromJson(json::parse(body));
}

// ---------------------------------------------------------------------------------------------
// Shared text rules

std::optional<QDateTime> gmailMessageDate(const std::optional<QString>& internalDate)
{
    // The text counts milliseconds since the epoch and gives a UTC date. A fraction is rounded to
    // the nearest millisecond, so "1500.6" becomes 1501.
    if (!internalDate)
        return std::nullopt;
    // The whole text must be a decimal number: no blanks, no words like "nan".
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    // "5.", ".5" and "1.5e3" pass; ".", the empty text and " 12" do not.
    if (!number.match(*internalDate).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern limits the form, not the size: "1e400" matches it but overflows here and is
    // refused by the next test. That test also keeps the value within what the cast to qint64 can
    // hold.
    const double milliseconds = internalDate->toDouble(&ok);
    // Beyond what a date can hold, there is no date to show.
    if (!ok || !std::isfinite(milliseconds) || std::fabs(milliseconds) > 8.0e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(milliseconds)), QTimeZone::utc());
}

// Undoes only the seven entities listed; other ones stay in the text as they are. A non-breaking
// space becomes an ordinary one.
QString mailSnippet(const QString& snippet)
{
    QString text = snippet;
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Has to be last. Done first, it would turn "&amp;lt;" into "&lt;" and the later step would
    // make that "<", while the text really meant "&lt;".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// Takes both the URL alphabet and the standard one, padded or not. "SGk" has 3 characters, gets
// one "=" and decodes to "Hi"; "A" would need three and is refused. An empty text gives empty
// bytes, which is not the same as no value.
std::optional<QByteArray> decodeBase64Url(const QString& text)
{
    QByteArray standard = text.toLatin1();
    if (standard.size() != text.size())
        return std::nullopt;  // characters outside Latin-1 cannot be base64
    standard.replace('-', '+').replace('_', '/');
    while (standard.size() % 4 != 0)
        standard += '=';
    // Three padding characters cannot end base64 text.
    if (standard.endsWith("==="))
        return std::nullopt;
    // By default Qt skips characters it does not know; with this option damaged text is refused
    // instead of giving wrong bytes.
    auto decoded = QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// ---------------------------------------------------------------------------------------------
// Parts

std::optional<QString> GmailThread::Part::header(QStringView name) const
{
    // Letter case is ignored, and the first header of that name wins over later ones.
    for (const auto& header : headers)
        if (header.name.compare(name, Qt::CaseInsensitive) == 0)
            return header.value;
    return std::nullopt;
}

// Brings the id to the form used to compare it with the ids a page refers to: "<Img1>" becomes
// "img1". A value of "<>" gives an empty key, while a missing header gives no key at all.
std::optional<QString> GmailThread::Part::contentIDKey() const
{
    const auto value = header(u"Content-ID");
    if (!value)
        return std::nullopt;
    QStringView key = QStringView(*value).trimmed();
    // Strips any run of angle brackets of either kind. Blanks were trimmed before, so those just
    // inside the brackets stay in the key.
    while (!key.isEmpty() && (key.front() == u'<' || key.front() == u'>'))
        key = key.sliced(1);
    while (!key.isEmpty() && (key.back() == u'<' || key.back() == u'>'))
        key.chop(1);
    return key.toString().toLower();
}

// Only the first word of the header counts: "Attachment; filename=a.pdf" is one, "inline;
// filename=a.pdf" is not. Leading semicolons are skipped, and a missing or empty value means no.
bool GmailThread::Part::isExplicitAttachment() const
{
    const auto value = header(u"Content-Disposition");
    if (!value)
        return false;
    QStringView rest = *value;
    while (!rest.isEmpty() && rest.front() == u';')
        rest = rest.sliced(1);
    if (rest.isEmpty())
        return false;
    const qsizetype semicolon = rest.indexOf(u';');
    const QStringView first = semicolon < 0 ? rest : rest.first(semicolon);
    return first.trimmed().toString().toLower() == QLatin1String("attachment");
}

// Real data wins over an attachment id, and an id wins over empty data. So data "" with an id
// points to Gmail, data "" alone or a size of 0 is an empty file, and a size of 12 alone has no
// source.
std::optional<MailAttachment::Source> GmailThread::Part::Body::attachmentSource() const
{
    if (data && !data->isEmpty())
        return MailAttachment::Inline{*data};
    if (attachmentId && !attachmentId->isEmpty())
        return MailAttachment::Gmail{*attachmentId};
    if (data)
        return MailAttachment::Inline{QString()};
    if (size && *size == 0)
        return MailAttachment::Inline{QString()};
    return std::nullopt;
}

// A part is a file if it is marked as an attachment, has a name or is an embedded message. Such a
// part ends the walk there, so the children of a named container are not listed on their own.
// Results are appended, which lets the recursion share one list.
void GmailThread::Part::collectAttachments(const QSet<QString>& excludedInline, QList<MailAttachment>& into) const
{
    const QString name = trimmedName(filename);
    const bool explicitAttachment = isExplicitAttachment();
    if (explicitAttachment || !name.isEmpty() || isEmbeddedMessage(mimeType)) {
        // Only an image already shown in the page is left out, and only if the sender did not mark
        // it as an attachment; a marked one is listed even when the page shows it.
        if (!explicitAttachment && mimeType && MailImage::formats.contains(mimeType->toLower())) {
            const auto key = contentIDKey();
            if (key && excludedInline.contains(*key))
                return;
        }
        if (!body)
            return;
        // Without a source there would be nothing to open, so the part is not listed at all.
        auto source = body->attachmentSource();
        if (!source)
            return;
        // The number is the list's length before the append: the first file gets 0, and numbering
        // runs on across nested containers.
        into.push_back(MailAttachment{static_cast<int>(into.size()), name.isEmpty() ? unnamedAttachmentFilename() : name,
                                      std::move(*source), mimeType ? mimeType->trimmed().toLower() : QString()});
        return;
    }
    if (mimeType && isMultipartType(*mimeType))
        for (const auto& child : parts)
            child.collectAttachments(excludedInline, into);
}

// A type the database knows adds its usual suffix, so "application/pdf" gives "Pièce jointe.pdf".
// A missing or unknown type gives the name without one.
QString GmailThread::Part::unnamedAttachmentFilename() const
{
    static const QString base = QStringLiteral("Pièce jointe");
    if (!mimeType)
        return base;
    // QMimeDatabase is safe to use from several threads at once.
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType->trimmed().toLower());
    if (!type.isValid() || type.preferredSuffix().isEmpty())
        return base;
    return base + u'.' + type.preferredSuffix();
}

// Returns the first matching part, depth first, or null. The wanted type must be in lower case,
// because only the part's own type is lowered. In a multipart/alternative holding text/plain and
// then text/html, asking for "text/html" skips the first child and returns the second.
const GmailThread::Part* GmailThread::Part::bodyPart(const QString& type) const
{
    // What the sender marked as an attachment is never the text; a part shown inline is, named or
    // not (RFC 2183: the disposition decides, and without one the text is shown). A named one also
    // keeps its chip in the attachment list.
    if (isExplicitAttachment())
        return nullptr;
    if (!mimeType)
        return nullptr;
    if (isMultipartType(*mimeType)) {
        for (const auto& child : parts)
            if (const Part* found = child.bodyPart(type))
                return found;
        return nullptr;
    }
    // A part with neither data nor an id is passed over, so the search goes on with its siblings.
    // Data that is present but empty still counts as a body.
    if (mimeType->toLower() == type && body && (body->data || body->attachmentId))
        return this;
    return nullptr;
}

// A character set named in the Content-Type header wins as long as it is known. Only for HTML that
// lacks one are the bytes themselves searched for a declaration.
QString GmailThread::Part::decodedText(const QByteArray& bytes) const
{
    const auto contentType = header(u"Content-Type");
    QString label = contentType ? MailCharset::contentTypeCharset(*contentType) : QString();
    // An HTML part whose headers name no character set, or one nobody knows ("CHINESEBIG5"), may
    // name it itself, as pages do: browsers then read the page's own declaration.
    if (mimeType && mimeType->toLower() == QLatin1String("text/html") && !MailCharset::knows(label)) {
        // When the page declares nothing, the header's label is kept even if unknown, and decode()
        // gets it as it stands.
        if (const QString declared = MailCharset::htmlMetaCharset(bytes); !declared.isEmpty())
            label = declared;
    }
    return MailCharset::decode(bytes, label);
}

// Lists each supported image that has a Content-ID, paired with its key. Two images with the same
// key both appear, and the disposition is not looked at, so an image marked as an attachment can
// be placed in a page too.
QList<std::pair<QString, const GmailThread::Part*>> GmailThread::Part::inlineImages() const
{
    QList<std::pair<QString, const Part*>> pairs;
    if (!mimeType)
        return pairs;
    if (isMultipartType(*mimeType)) {
        for (const auto& child : parts)
            pairs += child.inlineImages();
        return pairs;
    }
    if (MailImage::formats.contains(mimeType->toLower()))
        if (auto key = contentIDKey())
            pairs.push_back({*key, this});
    return pairs;
}

// ---------------------------------------------------------------------------------------------
// Messages

std::optional<QString> GmailThread::Message::header(QStringView name) const
{
    return payload ? payload->header(name) : std::nullopt;
}

std::optional<QDateTime> GmailThread::Message::date() const
{
    return gmailMessageDate(internalDate);
}

QString GmailThread::Message::recipientLabel() const
{
    // The first header that yields an address is used alone. The lists are not joined, so Bcc
    // appears only when To and Cc are both empty.
    for (const auto name : {u"To", u"Cc", u"Bcc"}) {
        const QStringList addresses = MailAddress::fromHeader(header(name));
        if (!addresses.isEmpty())
            return addresses.join(QLatin1String(", "));
    }
    return unknownRecipient;
}

// For a sent message the contacts are those in To and Cc, without Bcc; for a received one, the
// sender. An address that occurs twice is added twice, and each entry carries the message's date,
// which may be missing.
QList<RecipientContact> GmailThread::Message::recipientContacts() const
{
    QList<RecipientContact> contacts;
    if (hasLabel(QStringLiteral("TRASH")) || hasLabel(QStringLiteral("SPAM")) || hasLabel(QStringLiteral("DRAFT")))
        return contacts;
    const bool sent = hasLabel(QStringLiteral("SENT"));
    const QList<QStringView> names = sent ? QList<QStringView>{u"To", u"Cc"} : QList<QStringView>{u"From"};
    const auto when = date();
    for (const QStringView name : names)
        for (const auto& mailbox : MailAddress::mailboxes(header(name)))
            contacts.push_back(RecipientContact{mailbox.address, RecipientContact::displayName(mailbox.name), when});
    return contacts;
}

Letter GmailThread::Message::letter(const std::optional<QString>& plainText) const
{
    Letter letter;
    letter.id = id;
    letter.sender = header(u"From").value_or(unknownSender);
    letter.date = date();
    // Plain text that is present but empty is still the text, and the letter is then no preview.
    // Only missing text brings in the snippet, or an empty string if there is none.
    letter.text = plainText ? *plainText : (snippet ? mailSnippet(*snippet) : QString());
    letter.previewOnly = !plainText;
    const bool sent = hasLabel(QStringLiteral("SENT"));
    if (sent) {
        letter.sentTo = recipientLabel();
        // Looks at To alone, so a message addressed only through Cc has a recipient label but
        // takes no domain from that header.
        letter.recipientLogoDomain = LogoDomain::fromHeader(header(u"To"));
    }
    MailEnvelope::Headers headers;
    // Each header is passed on as found and stays unset when missing, so an absent one is not
    // mistaken for an empty one.
    headers.subject = header(u"Subject");
    headers.messageID = header(u"Message-ID");
    headers.references = header(u"References");
    headers.inReplyTo = header(u"In-Reply-To");
    headers.from = header(u"From");
    headers.replyTo = header(u"Reply-To");
    headers.to = header(u"To");
    headers.cc = header(u"Cc");
    headers.sent = sent;
    letter.envelope = MailEnvelope::make(headers);
    return letter;
}

// ---------------------------------------------------------------------------------------------
// Conversation rows

std::optional<Conversation> GmailThread::conversation(std::optional<MailFolder> folder,
                                                      const std::optional<QString>& fallbackSnippet) const
{
    // A set folder keeps only the messages that belong to it; no folder means all mail outside
    // trash, spam and drafts. One kept message then represents the thread, and most of the row is
    // taken from it.
    const QString inbox = QStringLiteral("INBOX");
    const QString sentLabel = QStringLiteral("SENT");

    // A thread with a received message still in the inbox is not archived, whatever the rest.
    if (folder == MailFolder::archived)
        for (const auto& message : messages)
            if (message.hasLabel(inbox) && !message.hasLabel(sentLabel))
                return std::nullopt;

    QList<const Message*> kept;
    for (const auto& message : messages) {
        const QStringList labels = message.labels();
        const bool keep = folder ? includes(*folder, labels)
                                 : !(labels.contains(QStringLiteral("TRASH")) || labels.contains(QStringLiteral("SPAM"))
                                     || labels.contains(QStringLiteral("DRAFT")));
        if (keep)
            kept.push_back(&message);
    }
    // Needed before first() and last() below, which must not be called on an empty list.
    if (kept.isEmpty())
        return std::nullopt;

    const Message* representative = kept.last();
    bool sent = folder == MailFolder::sent;
    const Message* inboxRepresentative = nullptr;
    // Without a folder, the latest received message still in the inbox represents the thread, even
    // if a sent reply follows it. For one received message and then one's own reply, the row
    // therefore names the other person and not the reply's recipient. If none is in the inbox, the
    // last kept message stays and its own label decides the direction.
    if (!folder) {
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if ((*it)->hasLabel(inbox) && !(*it)->hasLabel(sentLabel)) {
                inboxRepresentative = *it;
                break;
            }
        }
        if (inboxRepresentative)
            representative = inboxRepresentative;
        sent = representative->hasLabel(sentLabel);
    }

    Conversation row;
    row.id = id;
    // A Subject header that is present but empty is used as it is; the fallbacks are only for a
    // missing one.
    if (auto subject = representative->header(u"Subject"))
        row.subject = *subject;
    else if (auto first = kept.first()->header(u"Subject"))
        row.subject = *first;
    else
        row.subject = QStringLiteral("Sans objet");

    row.correspondent = sent ? representative->recipientLabel() : MailSender(representative->header(u"From")).name;

    // The thread's own snippet may describe a message that was filtered out, so it is used only
    // when all messages were kept. With 2 of 3 kept and no snippet on the representative, the
    // row's snippet is empty.
    QString snippetText;
    if (representative->snippet)
        snippetText = *representative->snippet;
    else if (kept.size() == messages.size())
        snippetText = snippet ? *snippet : fallbackSnippet.value_or(QString());
    row.snippet = mailSnippet(snippetText);

    row.date = representative->date();
    row.unread = std::any_of(kept.begin(), kept.end(), [](const Message* m) { return m->hasLabel(QStringLiteral("UNREAD")); });
    // The ids cover the whole thread, filtered messages included, whereas the unread mark and the
    // contacts come from the kept ones.
    for (const auto& message : messages)
        row.messageIDs.push_back(message.id);
    row.logoDomain = LogoDomain::fromHeader(representative->header(sent ? u"To" : u"From"));
    // Set only without a folder, because the search for an inbox message runs only in that case.
    if (!folder)
        row.isInInbox = inboxRepresentative != nullptr;
    // Contacts follow the order of the messages and may repeat. Messages in trash, spam or drafts
    // add none, even when the row is made for such a folder.
    QList<RecipientContact> contacts;
    for (const Message* message : kept)
        contacts += message->recipientContacts();
    row.recipientContacts = contacts;
    return row;
}

}  // namespace veltrona
