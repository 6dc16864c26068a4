/*
 * Decodes the display names found in mail headers and carries contacts to and from JSON.
 * displayName joins neighbouring encoded words, finds each one, turns its payload into bytes with
 * the Base64 or the Q reader, then turns those bytes into text with the word's own charset. The
 * steps report failure with an empty optional, and one failure drops the whole name, so
 * half-decoded text is not returned. The two patterns are compiled once and shared by later calls.
 */
#include "model/HeaderText.h"
#include "model/RecipientContact.h"

#include "model/MailEnvelope.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace veltrona {

namespace {

// The look-behind and look-ahead keep "?=" and "=?" out of the match, so removing it leaves both
// words whole and their decoded texts touch.
const QRegularExpression& gapBetweenWords()
{
    static const QRegularExpression expression = [] {
        QRegularExpression e(QStringLiteral("(?<=\\?=)[ \\t]+(?==\\?)"));
        e.optimize();
        return e;
    }();
    return expression;
}

const QRegularExpression& encodedWord()
{
    static const QRegularExpression expression = [] {
        QRegularExpression e(QStringLiteral("=\\?([^?]+)\\?([bBqQ])\\?([^?]+)\\?="));
        e.optimize();
        return e;
    }();
    return expression;
}

bool isBase64Letter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// Standard base64 with padding required and no other character allowed.
std::optional<QByteArray> strictBase64(QStringView encoded)
{
    if (encoded.size() % 4 != 0)
        return std::nullopt;
    // At most two "=" count as padding: "QQ==" leaves "QQ" for the letter check, while a third "="
    // stays in the checked part and is refused.
    qsizetype padding = 0;
    while (padding < 2 && padding < encoded.size() && encoded[encoded.size() - 1 - padding] == u'=')
        ++padding;
    for (qsizetype i = 0; i < encoded.size() - padding; ++i) {
        if (!isBase64Letter(encoded[i].unicode()))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// The text of `bytes` in the named charset, through whatever converters the platform has.
std::optional<QString> decodeCharset(const QString& charset, const QByteArray& bytes)
{
    const QByteArray name = charset.toLatin1();
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    // The built-in UTF-16 and UTF-32 decoders do not flag a cut-off final unit.
    const QByteArray resolved = QByteArray(decoder.name()).toUpper();
    // The test uses the decoder's own name, so the spelling and letter case in the header do not
    // matter.
    if ((resolved.startsWith("UTF-16") && bytes.size() % 2 != 0) || (resolved.startsWith("UTF-32") && bytes.size() % 4 != 0))
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

std::optional<QByteArray> RecipientContact::quotedPrintableName(QStringView encoded)
{
    const QByteArray input = encoded.toUtf8();
    QByteArray bytes;
    bytes.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '_') {
            bytes.append(' ');
        } else if (c == '=') {
            // Both digits must lie inside the input: in "a=4" the "=" is at 1, and 1 + 2 reaches
            // the size, 3, so the word fails.
            if (i + 2 >= input.size())
                return std::nullopt;
            const int high = text::hexValue(input[i + 1]);
            const int low = text::hexValue(input[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return bytes;
}

std::optional<QString> RecipientContact::displayName(const std::optional<QString>& raw)
{
    if (!raw)
        return std::nullopt;
    if (!raw->contains(QLatin1String("=?")))
        return raw;

    QString joined = *raw;
    // Joining comes before matching because the positions taken from each match index `joined`,
    // not `raw`.
    joined.replace(gapBetweenWords(), QString());

    QString output;
    qsizetype previousEnd = 0;
    bool found = false;
    auto words = encodedWord().globalMatch(joined);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        found = true;
        const QStringView encoding = word.capturedView(2);
        const QStringView encoded = word.capturedView(3);
        std::optional<QByteArray> bytes = (encoding == u"b" || encoding == u"B") ? strictBase64(encoded)
                                                                               : quotedPrintableName(encoded);
        if (!bytes)
            return std::nullopt;
        std::optional<QString> decoded = decodeCharset(word.captured(1), *bytes);
        if (!decoded)
            return std::nullopt;
        // Plain text between words is copied as it stands: "Dr. =?utf-8?Q?Ann?= Lee" gives "Dr. ",
        // then "Ann", then " Lee" after the loop.
        output += QStringView(joined).sliced(previousEnd, word.capturedStart() - previousEnd);
        output += *decoded;
        previousEnd = word.capturedEnd();
    }
    // The name holds "=?" but no complete word, so it counts as broken and is not shown raw.
    if (!found)
        return std::nullopt;
    output += QStringView(joined).sliced(previousEnd);

    // headerLine runs after decoding, since an escape such as "=0A" can bring in a line break that
    // the raw header did not show.
    QString name = MailEnvelope::headerLine(output);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

json::Json RecipientContact::toJson() const
{
    // Absent fields are left out, not written as null.
    json::Json object = json::Json::object();
    object["address"] = json::string(address);
    if (name)
        object["name"] = json::string(*name);
    if (date)
        object["date"] = json::date(*date);
    return object;
}

RecipientContact RecipientContact::fromJson(const json::Json& object)
{
    json::requireObject(object);
    RecipientContact contact;
    contact.address = json::requiredString(object, "address");
    contact.name = json::optionalString(object, "name");
    contact.date = json::optionalDate(object, "date");
    return contact;
}

json::Json RecipientContact::toJson(const QList<RecipientContact>& contacts)
{
    json::Json array = json::Json::array();
    for (const RecipientContact& contact : contacts)
        array.push_back(contact.toJson());
    return array;
}

QList<RecipientContact> RecipientContact::listFromJson(const json::Json& array)
{
    json::requireArray(array);
    QList<RecipientContact> contacts;
    contacts.reserve(static_cast<qsizetype>(array.size()));
    for (const json::Json& element : array)
        contacts.push_back(fromJson(element));
    return contacts;
}

}  // namespace veltrona
