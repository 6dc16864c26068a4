#include "model/MailAddress.h"

#include "model/HeaderText.h"
#include "model/MailEnvelope.h"
#include "model/MailSendError.h"

#include <QSet>
#include <QUrl>

#include <string_view>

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

bool isAsciiAtext(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c < 0x80 && std::string_view("!#$%&'*+/=?^_`{|}~-").find(char(c)) != std::string_view::npos;
}

// A dot-atom whose atoms may hold, beyond ASCII's, the letters, marks and digits of any script
// (the local parts of internationalised mail); no spaces, symbols or format characters.
bool isLocalPart(QStringView local)
{
    if (local.isEmpty() || local.front() == u'.' || local.back() == u'.')
        return false;
    QChar previous;
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QChar c = local[i];
        if (c == u'.') {
            if (previous == u'.')
                return false;
        } else if (c.unicode() < 0x80) {
            if (!isAsciiAtext(c.unicode()))
                return false;
        } else {
            char32_t code = c.unicode();
            if (c.isHighSurrogate() && i + 1 < local.size() && local[i + 1].isLowSurrogate())
                code = QChar::surrogateToUcs4(c, local[++i]);
            else if (c.isSurrogate())
                return false;
            if (!QChar::isLetterOrNumber(code) && !QChar::isMark(code))
                return false;
        }
        previous = c;
    }
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Labels of ASCII letters, digits and inner hyphens, at least `minimumLabels` of them.
bool isAsciiHost(QStringView host, int minimumLabels)
{
    int labels = 0;
    for (const QStringView label : host.tokenize(u'.')) {
        ++labels;
        if (label.isEmpty() || label.front() == u'-' || label.back() == u'-')
            return false;
        for (QChar c : label) {
            const char16_t u = c.unicode();
            if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'))
                return false;
        }
    }
    return labels >= minimumLabels;
}

bool hasAceLabel(QStringView asciiHost)
{
    for (const QStringView label : asciiHost.tokenize(u'.')) {
        if (label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Latin, Greek and Cyrillic letters mixed in one label: the look-alikes of a spoofed host
// ("аpple" with a Cyrillic "а"). Scripts written together, as Japanese writes kanji and kana, pass.
bool mixesLookAlikeScripts(QStringView label)
{
    int seen = 0;
    for (const char32_t c : label.toUcs4()) {
        switch (QChar::script(c)) {
        case QChar::Script_Latin:
            seen |= 1;
            break;
        case QChar::Script_Greek:
            seen |= 2;
            break;
        case QChar::Script_Cyrillic:
            seen |= 4;
            break;
        default:
            break;
        }
    }
    return seen != 0 && (seen & (seen - 1)) != 0;
}

// What an address's host may be: two labels or more for what the program sends to, one label or
// more for what a header holds (RFC 5322 allows "xxx@xxx"; such mail shows who it went to).
enum class Hosts { sendable, any };

std::optional<QString> hostInAscii(QStringView host, Hosts hosts);

struct Parts {
    QStringView local;
    QString asciiHost;
};

std::optional<Parts> parts(QStringView address, Hosts hosts = Hosts::sendable)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0)
        return std::nullopt;
    const QStringView local = address.first(at);
    if (!isLocalPart(local))
        return std::nullopt;
    std::optional<QString> host = hostInAscii(address.sliced(at + 1), hosts);
    if (!host || text::utf8Length(local) + 1 + host->size() > maximumAddressBytes)
        return std::nullopt;
    return Parts{local, std::move(*host)};
}

// The address as the program shows it, see MailAddress::shown.
QString shownOf(QStringView address, const Parts& p)
{
    const QStringView host = address.sliced(p.local.size() + 1);
    if (isAscii(host) && !hasAceLabel(host))
        return address.toString();
    // Qt keeps in punycode the hosts under top-level domains whose registries allow look-alike
    // letters to mix; a label that mixes them anyway stays in punycode too.
    QString unicode = QUrl::fromAce(p.asciiHost.toLower().toLatin1());
    // A punycode label that does not decode, or decodes to another name, stays as written.
    const std::optional<QString> back = hostInAscii(unicode, Hosts::any);
    bool keepsAscii = !back || back->compare(p.asciiHost, Qt::CaseInsensitive) != 0;
    for (const QStringView label : QStringView(unicode).tokenize(u'.'))
        keepsAscii = keepsAscii || mixesLookAlikeScripts(label);
    return p.local.toString() + u'@' + (keepsAscii ? p.asciiHost : unicode);
}

QString keyOf(const Parts& p)
{
    return p.local.toString().toLower() + u'@' + p.asciiHost.toLower();
}

// A header's address as written, quotes kept: a quoted local part ("alice"@exemple.fr) stands for
// the same dot-atom unquoted; quotes anywhere else leave no address (<"penelope@example.com"> holds
// a local part and no domain, not the address penelope@example.com).
QString unquoted(QStringView written)
{
    if (!written.contains(u'"'))
        return written.toString();
    const qsizetype close = written.lastIndexOf(u'"');
    if (written.front() != u'"' || close < 1 || written.sliced(1, close - 1).contains(u'"')
        || close + 1 >= written.size() || written[close + 1] != u'@')
        return {};
    return written.sliced(1, close - 1).toString() + written.sliced(close + 1).toString();
}

std::optional<QString> hostInAscii(QStringView host, Hosts hosts)
{
    const int minimumLabels = hosts == Hosts::sendable ? 2 : 1;
    if (isAscii(host))
        return isAsciiHost(host, minimumLabels) ? std::optional<QString>(host.toString()) : std::nullopt;
    // Labels neither start nor end with a hyphen in Unicode either (Qt's conversion lets them).
    const auto isDot = [](QChar c) { return c == u'.' || c == u'\u3002' || c == u'\uFF0E' || c == u'\uFF61'; };
    for (qsizetype i = 0; i < host.size(); ++i) {
        const bool starts = i == 0 || isDot(host[i - 1]);
        const bool ends = i + 1 == host.size() || isDot(host[i + 1]);
        if (host[i] == u'-' && (starts || ends))
            return std::nullopt;
    }
    // Qt reads the host by UTS #46 (full stops of other scripts separate labels too) and gives
    // nothing for a name IDNA refuses.
    const QString ace = QString::fromLatin1(QUrl::toAce(host.toString()));
    if (ace.isEmpty() || !isAsciiHost(ace, minimumLabels))
        return std::nullopt;
    return ace;
}

}  // namespace

std::optional<QString> MailAddress::asciiHost(QStringView host)
{
    return hostInAscii(host, Hosts::sendable);
}

bool MailAddress::valid(QStringView address)
{
    return parts(address).has_value();
}

QString MailAddress::shown(QStringView address)
{
    const std::optional<Parts> p = parts(address);
    return p ? shownOf(address, *p) : QString();
}

std::optional<QString> MailAddress::ascii(QStringView address)
{
    const std::optional<Parts> p = parts(address);
    if (!p || !isAscii(p->local))
        return std::nullopt;
    return p->local.toString() + u'@' + p->asciiHost;
}

QString MailAddress::key(QStringView address)
{
    const std::optional<Parts> p = parts(address);
    return p ? keyOf(*p) : QString();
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
            QString address = shown(piece);
            if (address.isEmpty())
                throw MailSendError::recipients();
            pieces.push_back(std::move(address));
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
        const QString same = key(address);
        if (seen.contains(same))
            continue;
        seen.insert(same);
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

    QString gathered;  // the words before an address in angle brackets: its name, quotes removed
    QString written;   // the same with their quotes: a bare address as written
    std::optional<QString> address;
    std::optional<QString> name;
    bool inAngle = false;
    bool inQuotes = false;
    bool escaped = false;
    int commentDepth = 0;
    QSet<QString> emitted;

    const auto endMailbox = [&] {
        const QString candidate = unquoted(text::trimBlanks(address ? QStringView(*address) : QStringView(written)));
        const std::optional<Parts> p = parts(candidate, Hosts::any);
        if (!p)
            return;
        const QString same = keyOf(*p);
        if (emitted.contains(same))
            return;
        emitted.insert(same);
        result.push_back(Mailbox{shownOf(candidate, *p), name});
    };
    const auto append = [&](QStringView c) {
        if (inAngle && address) {
            address->append(c);
        } else {
            gathered.append(c);
            written.append(c);
        }
    };

    text::forEachGrapheme(line, [&](QStringView c) {
        const bool single = c.size() == 1;
        const char16_t ch = single ? c[0].unicode() : 0;
        if (escaped) {
            escaped = false;
            if (inQuotes)
                append(c);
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
            if (inAngle && address)
                address->append(c);
            else
                written.append(c);
            return;
        }
        if (inQuotes) {
            append(c);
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
            written.clear();
            address.reset();
            name.reset();
            inAngle = false;
            inQuotes = false;
            escaped = false;
            return;
        }
        append(c);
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
{
    QSet<QString> used;
    const auto sent = [&used](QStringView typed, bool required) {
        QStringList kept;
        if (!required && text::trimBlanks(typed).isEmpty())
            return kept;
        for (const QString& address : MailAddress::recipients(typed)) {
            const std::optional<QString> ascii = MailAddress::ascii(address);
            if (!ascii)
                throw MailSendError::unsendableAddress(address);
            const QString key = MailAddress::key(address);
            if (used.contains(key))
                continue;
            used.insert(key);
            kept.push_back(*ascii);
        }
        return kept;
    };
    to = sent(toText, true);
    cc = sent(ccText, false);
    bcc = sent(bccText, false);
}

}  // namespace veltrona
