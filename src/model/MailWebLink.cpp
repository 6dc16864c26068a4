#include "model/MailWebLink.h"

#include "model/WebURL.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace veltrona {

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode() | 0x20;
    return u >= u'a' && u <= u'z';
}

// Characters that cannot be part of an address written in running text.
bool endsAddress(QChar c)
{
    switch (c.unicode()) {
    case u'<':
    case u'>':
    case u'"':
    case u'`':
    case u'\u201C':  // “
    case u'\u201D':  // ”
    case u'\u00AB':  // «
    case u'\u00BB':  // »
        return true;
    default:
        // Invisible format characters (soft hyphen, zero-width space, direction marks) are not
        // gaps: the reader sees one address across them, so the address is read across them too.
        return c.isSpace() || c.category() == QChar::Other_Control;
    }
}

// The code point that ends just before `i` (a surrogate pair read whole), with its length.
std::pair<char32_t, qsizetype> codePointBefore(const QString& text, qsizetype i)
{
    const QChar last = text.at(i - 1);
    if (last.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(text.at(i - 2), last), 2};
    return {last.unicode(), 1};
}

bool isFormat(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format;
}

// The last character before `i` that shows, past any invisible format characters; none at the
// start of the text.
std::optional<char32_t> visibleBefore(const QString& text, qsizetype i)
{
    while (i > 0) {
        const auto [c, length] = codePointBefore(text, i);
        if (!isFormat(c))
            return c;
        i -= length;
    }
    return std::nullopt;
}

// Punctuation that ends a sentence rather than an address when it is the last character.
bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'\'':
    case u'*':
    case u'\u2019':  // ’
    case u'\u2026':  // …
        return true;
    default:
        return false;
    }
}

// A "www." match must not continue a word, a path or an e-mail address.
bool startsHost(const QString& text, qsizetype i)
{
    const std::optional<char32_t> before = visibleBefore(text, i);
    if (!before)
        return true;
    if (QChar::isLetterOrNumber(*before))
        return false;
    switch (*before) {
    case u'@':
    case u'.':
    case u'-':
    case u'_':
    case u'/':
    case u'\\':
    case u'+':
    case u'%':
    case u'=':
    case u'&':
        return false;
    default:
        return true;
    }
}

// The end of the address that starts at `start` and whose body is scanned from `from`: the
// longest run without a separator, less trailing punctuation and unbalanced closing brackets.
qsizetype addressEnd(const QString& text, qsizetype start, qsizetype from)
{
    const qsizetype n = text.size();
    qsizetype end = from;
    qsizetype open[3] = {0, 0, 0};
    qsizetype closed[3] = {0, 0, 0};
    auto bracket = [](QChar c, bool& opening) -> int {
        switch (c.unicode()) {
        case u'(': opening = true; return 0;
        case u')': opening = false; return 0;
        case u'[': opening = true; return 1;
        case u']': opening = false; return 1;
        case u'{': opening = true; return 2;
        case u'}': opening = false; return 2;
        default: return -1;
        }
    };
    for (qsizetype k = start; k < n; ++k) {
        if (k >= from && endsAddress(text.at(k)))
            break;
        bool opening = false;
        const int kind = bracket(text.at(k), opening);
        if (kind >= 0)
            ++(opening ? open : closed)[kind];
        end = k + 1;
    }
    while (end > from) {
        const QChar last = text.at(end - 1);
        bool opening = false;
        const int kind = bracket(last, opening);
        const auto [code, length] = codePointBefore(text, end);
        if (isTrailingPunctuation(last)) {
            --end;
        } else if (isFormat(code) && end - length >= from) {
            // An invisible mark after the address (a direction mark closing it) is not part of it.
            end -= length;
        } else if (kind >= 0 && !opening && closed[kind] > open[kind]) {
            --closed[kind];
            --end;
        } else {
            break;
        }
    }
    return end;
}

// Whether "www." at `i` starts a host name such as "www.example.org": at least one more dot with
// a label on both sides, and not the local part of an e-mail address. Looks at the host only, so
// a failed candidate costs no more than its host.
bool isBareHost(const QString& text, qsizetype i)
{
    const qsizetype n = text.size();
    const qsizetype nameStart = i + 4;
    qsizetype k = nameStart;
    // Invisible format characters inside the name hide nothing: "www.a.b" + U+200B + "@c" is still
    // an e-mail address.
    while (k < n) {
        const QChar c = text.at(k);
        const qsizetype length = c.isHighSurrogate() && k + 1 < n && text.at(k + 1).isLowSurrogate() ? 2 : 1;
        const char32_t code = length == 2 ? QChar::surrogateToUcs4(c, text.at(k + 1)) : c.unicode();
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'.' || isFormat(code)))
            break;
        k += length;
    }
    if (k < n && text.at(k) == u'@')
        return false;
    qsizetype nameEnd = k;
    while (nameEnd > nameStart && text.at(nameEnd - 1) == u'.')
        --nameEnd;
    const qsizetype dot = QStringView(text).sliced(nameStart, nameEnd - nameStart).indexOf(u'.');
    return dot > 0;
}

}  // namespace

std::optional<QUrl> MailWebLink::destination(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("//")))
        trimmed.prepend(QLatin1String("https:"));
    // Read as the engine reads it, so the address opened is the one the reader saw.
    const std::optional<WebURL> parsed = WebURL::parse(trimmed);
    if (!parsed)
        return std::nullopt;
    const QString href = parsed->href();
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString handed = url.toString(QUrl::FullyEncoded);
    if (handed == href)
        return url;
    // Qt writes some parts its own way ("%7E" as "~", an IPv4-mapped IPv6 address in dotted
    // form): the same address only if it still reads as the same place.
    const std::optional<WebURL> again = WebURL::parse(handed);
    if (!again || again->scheme != parsed->scheme || again->username != parsed->username
        || again->password != parsed->password || again->host != parsed->host || again->port != parsed->port)
        return std::nullopt;
    return url;
}

namespace {

// Where the detector finds addresses; `bare` for a host written without a scheme.
struct Found {
    qsizetype start = 0;
    qsizetype length = 0;
    bool bare = false;
};

QList<Found> findAddresses(const QString& text)
{
    QList<Found> found;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // A word starts after what shows before it: "x" + U+200B + "https://" reads as "xhttps://".
        if (!isAsciiLetter(text.at(i)) || QChar::isLetterOrNumber(visibleBefore(text, i).value_or(u' '))) {
            ++i;
            continue;
        }
        // A word starts here: a scheme followed by "://", or "www.".
        qsizetype j = i;
        while (j < n && isAsciiLetter(text.at(j)))
            ++j;
        if (j + 3 <= n && text.at(j) == u':' && text.at(j + 1) == u'/' && text.at(j + 2) == u'/') {
            const qsizetype end = addressEnd(text, i, j + 3);
            if (end > j + 3) {
                found.append(Found{i, end - i, false});
                i = end;
                continue;
            }
        } else if (j - i == 3 && j < n && text.at(j) == u'.' && startsHost(text, i)
                   && QStringView(text).sliced(i, 3).compare(QLatin1String("www"), Qt::CaseInsensitive) == 0) {
            if (isBareHost(text, i)) {
                const qsizetype end = addressEnd(text, i, j + 1);
                found.append(Found{i, end - i, true});
                i = end;
                continue;
            }
        }
        i = j;
    }
    return found;
}

// The address as written, completed to http when it is a bare host.
QString written(const QString& text, const Found& address)
{
    const QString characters = text.sliced(address.start, address.length);
    return address.bare ? QLatin1String("http://") + characters : characters;
}

}  // namespace

LinkedText MailWebLink::linkedText(const QString& text)
{
    LinkedText result;
    result.text = text;
    // The characters as written go to the rule: a backslash or "@" means what the engine takes it to mean.
    for (const Found& address : findAddresses(text))
        if (std::optional<QUrl> target = destination(written(text, address)))
            result.links.append(LinkedText::Link{address.start, address.length, std::move(*target)});
    return result;
}

}  // namespace veltrona
