/*
 * Builds the reply context of a message from its raw headers, derives reply-all recipients from it
 * and converts it to and from JSON. make cuts the ids out with messageIDs, cleans the subject with
 * headerLine and settles ancestry and reply addresses; replyAll later works on those stored lists
 * alone. That cleaning belongs to make: fromJson takes the strings as they stand, so a reader of
 * stored data checks the ids itself, as MailComposition::Thread::Reference::fromKeyed does.
 */
#include "model/MailEnvelope.h"

#include "model/MailAddress.h"

#include <QSet>

namespace veltrona {

namespace {

constexpr qsizetype maximumIdBytes = 500;
constexpr qsizetype referenceLimit = 20;
// With the root and the message's own id this makes 1 + 18 + 1 = 20, so the finished list stays
// within referenceLimit.
constexpr qsizetype keptLastReferences = 18;

bool isControl(char16_t c)
{
    // CR, LF and tab fall in this range too, so headerLine has to deal with them before it asks.
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

QString MailEnvelope::headerLine(QStringView value)
{
    QString line;
    line.reserve(value.size());
    // Each pass consumes at least one character. "Re:\r\n\t hello" becomes "Re: hello"; a space
    // before the break is kept, so "a \r\nb" ends up with two.
    for (qsizetype i = 0; i < value.size();) {
        const char16_t c = value[i].unicode();
        if (c == u'\r' || c == u'\n') {
            // A fold: the line break run and the indentation after it become one space.
            while (i < value.size() && (value[i] == u'\r' || value[i] == u'\n'))
                ++i;
            while (i < value.size() && (value[i] == u' ' || value[i] == u'\t'))
                ++i;
            line.append(u' ');
            continue;
        }
        if (c == u'\t')
            line.append(u' ');
        else if (!isControl(c))
            line.append(QChar(c));
        ++i;
    }
    return line.trimmed();
}

const QRegularExpression& MailEnvelope::idPattern()
{
    static const QRegularExpression expression = [] {
        // Unicode properties make "\s" cover every white space, not only ASCII.
        QRegularExpression e(QStringLiteral("<[^\\s<>@]+@[^\\s<>@]+>"), QRegularExpression::UseUnicodePropertiesOption);
        e.optimize();
        return e;
    }();
    return expression;
}

QStringList MailEnvelope::messageIDs(const std::optional<QString>& header)
{
    QStringList ids;
    if (!header)
        return ids;
    auto matches = idPattern().globalMatch(*header);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView id = match.capturedView();
        // The limit applies to the text between the brackets, so an accepted id can be 502
        // characters long with them.
        const QStringView inner = id.sliced(1, id.size() - 2);
        // Printable ASCII only, so characters and UTF-8 bytes count alike.
        if (inner.size() > maximumIdBytes)
            continue;
        bool printable = true;
        for (QChar c : inner)
            printable = printable && c.unicode() >= 33 && c.unicode() <= 126;
        if (printable)
            ids.push_back(id.toString());
    }
    return ids;
}

std::optional<MailEnvelope> MailEnvelope::make(const Headers& headers)
{
    const QStringList ids = messageIDs(headers.messageID);
    if (ids.isEmpty())
        return std::nullopt;

    MailEnvelope envelope;
    envelope.messageID = ids.first();
    envelope.subject = headerLine(headers.subject.value_or(QString()));

    QStringList ancestry = messageIDs(headers.references);
    // In-Reply-To stands in only when References yields no usable id; the two are not merged.
    if (ancestry.isEmpty())
        ancestry = messageIDs(headers.inReplyTo);
    QStringList distinct;
    // Starting with the own id drops it from the ancestry, so it appears once, at the end.
    QSet<QString> seen{envelope.messageID};
    for (const QString& id : ancestry) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        distinct.push_back(id);
    }
    // 19 ancestors and the own id still fit into 20. With 25, sliced(7) keeps the last 18 and the
    // root goes in front, which drops the six after it.
    if (distinct.size() >= referenceLimit) {
        // Keep the root and the most recent ancestors, as answers usually do.
        QStringList trimmed{distinct.first()};
        trimmed += distinct.sliced(distinct.size() - keptLastReferences);
        distinct = trimmed;
    }
    envelope.references = distinct;
    envelope.references.push_back(envelope.messageID);

    envelope.toAddresses = MailAddress::fromHeader(headers.to);
    envelope.ccAddresses = MailAddress::fromHeader(headers.cc);
    if (headers.sent) {
        // An answer to one's own sent message goes to its recipients again. The assignment above
        // gives toAddresses a value even when the list is empty, so the dereference is valid.
        envelope.replyAddresses = *envelope.toAddresses;
    } else {
        envelope.replyAddresses = MailAddress::fromHeader(headers.replyTo);
        if (envelope.replyAddresses.isEmpty())
            envelope.replyAddresses = MailAddress::fromHeader(headers.from);
    }
    return envelope;
}

std::optional<MailEnvelope::ReplyAll> MailEnvelope::replyAll(const std::optional<QString>& ownAddress) const
{
    if (!ownAddress)
        return std::nullopt;
    // One set spans all three lists, so the order of the calls decides where an address stays: one
    // in both To and Cc ends up in To. With own me@x, reply address a@x, To ME@x and b@x, and Cc
    // A@x, the result is To a@x and b@x with no Cc.
    QSet<QString> seen{ownAddress->toLower()};
    const auto fresh = [&seen](const QStringList& candidates, QStringList& into) {
        for (const QString& address : candidates) {
            const QString key = address.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            into.push_back(address);
        }
    };
    ReplyAll result;
    fresh(replyAddresses, result.to);
    fresh(toAddresses.value_or(QStringList()), result.to);
    fresh(ccAddresses.value_or(QStringList()), result.cc);
    // Answering a single other person is a plain reply.
    if (result.to.size() + result.cc.size() < 2)
        return std::nullopt;
    // At least two addresses remain at this point, so an empty To means Cc can give one up and
    // still hold another.
    if (result.to.isEmpty())
        result.to.push_back(result.cc.takeFirst());
    return result;
}

json::Json MailEnvelope::toJson() const
{
    json::Json object = json::Json::object();
    object["subject"] = json::string(subject);
    object["messageID"] = json::string(messageID);
    object["references"] = json::strings(references);
    object["replyAddresses"] = json::strings(replyAddresses);
    // An empty list is still written; only an absent one leaves its key out.
    if (toAddresses)
        object["toAddresses"] = json::strings(*toAddresses);
    if (ccAddresses)
        object["ccAddresses"] = json::strings(*ccAddresses);
    return object;
}

MailEnvelope MailEnvelope::fromJson(const json::Json& object)
{
    json::requireObject(object);
    MailEnvelope envelope;
    envelope.subject = json::requiredString(object, "subject");
    envelope.messageID = json::requiredString(object, "messageID");
    envelope.references = json::requiredStrings(object, "references");
    envelope.replyAddresses = json::requiredStrings(object, "replyAddresses");
    envelope.toAddresses = json::optionalStrings(object, "toAddresses");
    envelope.ccAddresses = json::optionalStrings(object, "ccAddresses");
    return envelope;
}

}  // namespace veltrona
