#include "model/MailAddress.h"

#include "model/HeaderText.h"
#include "model/MailEnvelope.h"
#include "model/MailSendError.h"

#include <QSet>

namespace veltrona {

namespace {

constexpr qsizetype maximumAddressBytes = 254;

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

}  // namespace

const QRegularExpression& MailAddress::pattern()
{
    static const QRegularExpression expression = [] {
        QRegularExpression e(QStringLiteral(
            "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
            "@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
        e.optimize();  // compile now, so threads only ever read it
        return e;
    }();
    return expression;
}

bool MailAddress::valid(QStringView address)
{
    if (text::utf8Length(address) > maximumAddressBytes)
        return false;
    const QRegularExpressionMatch match = pattern().match(address);
    // "$" also matches before a final line break, so the match must cover the whole text.
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedEnd() == address.size();
}

QStringList MailAddress::recipients(QStringView typed)
{
    for (QChar c : typed) {
        if (isLineBreak(c))
            throw MailSendError::recipients();
    }
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= typed.size(); ++i) {
        if (i < typed.size() && typed[i] != u',' && typed[i] != u';')
            continue;
        const QStringView piece = text::trimBlanks(typed.sliced(start, i - start));
        if (!piece.isEmpty()) {
            if (!valid(piece))
                throw MailSendError::recipients();
            pieces.push_back(piece.toString());
        }
        start = i + 1;
    }
    if (pieces.isEmpty())
        throw MailSendError::recipients();
    return unique(pieces);
}

QStringList MailAddress::unique(const QStringList& addresses)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& address : addresses) {
        const QString key = address.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back(address);
    }
    return kept;
}

QList<MailAddress::Mailbox> MailAddress::mailboxes(const std::optional<QString>& header)
{
    QList<Mailbox> result;
    if (!header)
        return result;
    const QString line = MailEnvelope::headerLine(*header);

    QString gathered;
    std::optional<QString> address;
    std::optional<QString> name;
    bool inAngle = false;
    bool inQuotes = false;
    bool escaped = false;
    int commentDepth = 0;
    QSet<QString> emitted;

    const auto endMailbox = [&] {
        const QStringView candidate = text::trimBlanks(address ? QStringView(*address) : QStringView(gathered));
        if (!valid(candidate))
            return;
        const QString owned = candidate.toString();
        const QString key = owned.toLower();
        if (emitted.contains(key))
            return;
        emitted.insert(key);
        result.push_back(Mailbox{owned, name});
    };

    text::forEachGrapheme(line, [&](QStringView c) {
        const bool single = c.size() == 1;
        const char16_t ch = single ? c[0].unicode() : 0;
        if (escaped) {
            escaped = false;
            if (inQuotes) {
                if (inAngle && address)
                    address->append(c);
                else
                    gathered.append(c);
            }
            return;
        }
        if (ch == u'\\' && (inQuotes || commentDepth > 0)) {
            escaped = true;
            return;
        }
        if (!inQuotes && ch == u'(') {
            ++commentDepth;
            return;
        }
        if (commentDepth > 0) {
            if (ch == u')')
                --commentDepth;
            return;
        }
        if (ch == u'"') {
            inQuotes = !inQuotes;
            return;
        }
        if (inQuotes) {
            if (inAngle && address)
                address->append(c);
            else
                gathered.append(c);
            return;
        }
        if (ch == u'<') {
            const QStringView trimmed = text::trimBlanks(gathered);
            name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed.toString());
            address = QString();
            inAngle = true;
            return;
        }
        if (ch == u'>') {
            inAngle = false;
            return;
        }
        if (inAngle) {
            address->append(c);
            return;
        }
        if (ch == u',' || ch == u';' || ch == u':') {
            endMailbox();
            gathered.clear();
            address.reset();
            name.reset();
            inAngle = false;
            inQuotes = false;
            escaped = false;
            return;
        }
        gathered.append(c);
    });
    endMailbox();
    return result;
}

QStringList MailAddress::fromHeader(const std::optional<QString>& header)
{
    QStringList addresses;
    for (const Mailbox& mailbox : mailboxes(header))
        addresses.push_back(mailbox.address);
    return addresses;
}

MailRecipients::MailRecipients(QStringView toText, QStringView ccText, QStringView bccText)
    : to(MailAddress::recipients(toText))
{
    QSet<QString> used;
    for (const QString& address : to)
        used.insert(address.toLower());
    const auto copies = [&used](QStringView typed) {
        QStringList kept;
        if (text::trimBlanks(typed).isEmpty())
            return kept;
        for (const QString& address : MailAddress::recipients(typed)) {
            const QString key = address.toLower();
            if (used.contains(key))
                continue;
            used.insert(key);
            kept.push_back(address);
        }
        return kept;
    };
    cc = copies(ccText);
    bcc = copies(bccText);
}

}  // namespace veltrona
