/*
 * Turns raw text into the normalised parts of an http or https address, and joins such parts back
 * into one string. The parser moves left to right through scheme, authority, path, query and
 * fragment. The host goes to parseHost, which settles on a bracketed IPv6 address, an IPv4 address
 * or a name; user information, path, query and fragment go through appendEncoded, each with its
 * own set of characters to escape. A helper that refuses its input ends the parse, so the caller
 * gets a complete address or none. Parts are stored already encoded, which lets href join them
 * without further escaping.
 */
#include "model/WebURL.h"

#include "model/HeaderText.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>

namespace veltrona {

namespace {

// The code points each part of an address keeps percent-encoded (beyond C0 controls, DEL and
// everything past ASCII, which every part encodes).
enum class Part { fragment, query, path, userinfo };

// "%" is in none of the sets, so an escape already present stays as it is: "%20" does not become
// "%2520".
bool encodes(Part part, char16_t c)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    // The sets are not nested: a query keeps "`", "?" and braces, which a path encodes, yet it
    // alone encodes "'".
    switch (c) {
    case u' ': case u'"': case u'<': case u'>':
        return true;
    case u'`':
        return part != Part::query;
    case u'#':
        return part != Part::fragment;
    case u'\'':
        return part == Part::query;
    case u'?': case u'{': case u'}':
        return part == Part::path || part == Part::userinfo;
    case u'/': case u':': case u';': case u'=': case u'@': case u'[': case u'\\': case u']': case u'^': case u'|':
        return part == Part::userinfo;
    default:
        return false;
    }
}

// Appends `text` with the code points `part` encodes written as %XX of their UTF-8 bytes.
void appendEncoded(QString& out, QStringView text, Part part)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    qsizetype run = 0;  // start of the characters kept as they are
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        if (!encodes(part, c))
            continue;
        // Flushes the characters kept since the last escape: for "aéb" in a path this writes "a",
        // then "%C3%A9" follows, and "b" is written after the loop.
        out += text.sliced(run, k - run);
        // One code point (a surrogate pair, or a lone surrogate read as U+FFFD).
        const qsizetype length = (QChar::isHighSurrogate(c) && k + 1 < text.size() && text[k + 1].isLowSurrogate()) ? 2 : 1;
        const QByteArray bytes = text.sliced(k, length).toUtf8();
        for (const char byte : bytes) {
            out += u'%';
            // Without the cast, a byte above 0x7F could be negative where char is signed and index
            // outside the table.
            out += QLatin1Char(hex[static_cast<unsigned char>(byte) >> 4]);
            out += QLatin1Char(hex[static_cast<unsigned char>(byte) & 0xF]);
        }
        // Steps over the low half of a pair, which has been written with the high one.
        k += length - 1;
        run = k + 1;
    }
    out += text.sliced(run);
}

// A plain comparison, because QChar's own digit test also accepts the digits of other scripts.
bool isASCIIDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// ---------------------------------------------------------------------------------------------
// Hosts

// One part of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x" ("0x"
// alone is 0). None when it is not a number.
std::optional<quint64> ipv4Number(QStringView part)
{
    if (part.isEmpty())
        return std::nullopt;
    int radix = 10;
    // The prefix sets the radix, so "010" is 8, "0x10" is 16, and "09" is refused because 9 is no
    // octal digit.
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        radix = 16;
        part = part.sliced(2);
    } else if (part.size() >= 2 && part[0] == u'0') {
        radix = 8;
        part = part.sliced(1);
    }
    quint64 value = 0;
    for (const QChar c : part) {
        // The range test comes before the narrowing to char; otherwise U+0131 would be cut to 0x31
        // and read as "1".
        const int digit = c.unicode() < 0x80 ? text::hexValue(char(c.unicode())) : -1;
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // Anything past 2^32 fails below; stop counting before the value could wrap.
        value = std::min<quint64>(value * quint64(radix) + quint64(digit), quint64(1) << 40);
    }
    return value;
}

bool endsInANumber(QStringView host)
{
    QList<QStringView> parts = host.split(u'.');
    if (parts.last().isEmpty()) {
        if (parts.size() == 1)
            return false;
        parts.removeLast();
    }
    const QStringView last = parts.last();
    return (!last.isEmpty() && std::all_of(last.begin(), last.end(), isASCIIDigit)) || ipv4Number(last).has_value();
}

std::optional<QString> ipv4(QStringView host)
{
    QList<QStringView> parts = host.split(u'.');
    if (parts.last().isEmpty() && parts.size() > 1)
        parts.removeLast();
    if (parts.size() > 4)
        return std::nullopt;
    quint64 address = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<quint64> number = ipv4Number(parts[i]);
        if (!number)
            return std::nullopt;
        const bool last = i + 1 == parts.size();
        if (!last && *number > 255)
            return std::nullopt;
        if (last) {
            // The last part fills all the bytes left over: with two parts it must stay below 2^24,
            // so "127.1" becomes 127 * 2^24 + 1, or 127.0.0.1.
            if (*number >= (quint64(1) << (8 * (5 - parts.size()))))
                return std::nullopt;
            address += *number;
        } else {
            address += *number << (8 * (3 - i));
        }
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// Reads the text between the brackets into eight 16-bit pieces, then writes them in one canonical
// form. `compress` is -1 until "::" is met; then it holds the index of the first piece after it.
// The "::" itself takes up one piece, left at zero.
std::optional<QString> ipv6(QStringView input)
{
    std::array<quint16, 8> address{};
    int pieceIndex = 0;
    int compress = -1;
    qsizetype k = 0;
    const qsizetype n = input.size();
    // Looking past the end gives 0, which equals none of the characters tested, so lookahead needs
    // no bounds check of its own.
    auto at = [&](qsizetype i) { return i < n ? input[i].unicode() : char16_t(0); };
    if (at(k) == u':') {
        if (at(k + 1) != u':')
            return std::nullopt;
        k += 2;
        compress = ++pieceIndex;
    }
    while (k < n) {
        if (pieceIndex == 8)
            return std::nullopt;
        if (at(k) == u':') {
            // A second "::" is refused, since the zeros could not be shared out between the two in
            // one way only.
            if (compress >= 0)
                return std::nullopt;
            ++k;
            compress = ++pieceIndex;
            continue;
        }
        int value = 0;
        int length = 0;
        // Stops after four digits; a fifth is then neither ":" nor the end, and the address is
        // refused below.
        while (length < 4 && k < n && at(k) < 0x80 && text::hexValue(char(at(k))) >= 0) {
            value = value * 16 + text::hexValue(char(at(k)));
            ++k;
            ++length;
        }
        if (at(k) == u'.' && k < n) {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return std::nullopt;
            // The digits just read as hexadecimal are the first decimal number, so the position
            // goes back to read them again.
            k -= length;
            if (pieceIndex > 6)
                return std::nullopt;
            int numbersSeen = 0;
            while (k < n) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(k) == u'.' && numbersSeen < 4)
                        ++k;
                    else
                        return std::nullopt;
                }
                if (k >= n || !isASCIIDigit(input[k]))
                    return std::nullopt;
                while (k < n && isASCIIDigit(input[k])) {
                    const int number = at(k) - u'0';
                    // A leading zero is refused here, as in "01", whereas ipv4 reads it as the
                    // sign of an octal number.
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return std::nullopt;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255)
                        return std::nullopt;
                    ++k;
                }
                // Two numbers share a piece: 192 and 168 give 192 * 256 + 168, which is 0xC0A8.
                address[pieceIndex] = quint16(address[pieceIndex] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return std::nullopt;
            break;
        }
        if (k < n && at(k) == u':') {
            ++k;
            // A single ":" must be followed by something, so "1:" fails, while in "1::" the second
            // ":" is still there to be read.
            if (k >= n)
                return std::nullopt;
        } else if (k < n) {
            return std::nullopt;
        }
        address[pieceIndex] = quint16(value);
        ++pieceIndex;
    }
    if (compress >= 0) {
        // Moves the pieces read after "::" to the end, last one first. For "::1" the 1 sits at
        // index 1 with `compress` 1; one swap takes it to index 7 and leaves zero behind.
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    // Written back in lower case, the first longest run of two or more zero pieces as "::".
    int runStart = -1;
    // Starting at 1 with a strict comparison leaves a lone zero piece written out and keeps the
    // first of two equally long runs.
    int runLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    QString out = QStringLiteral("[");
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (runStart == i) {
            // After an earlier piece one ":" is enough, because that piece has already written its
            // own.
            out += i == 0 ? QStringLiteral("::") : QStringLiteral(":");
            ignore0 = true;
            continue;
        }
        out += QString::number(address[i], 16);
        if (i != 7)
            out += u':';
    }
    out += u']';
    return out;
}

// Characters that would end the host or change its meaning once href writes it back: "a%2Fb"
// decodes to "a/b" and is refused here.
bool isForbiddenDomainCodePoint(char16_t c)
{
    if (c <= 0x20 || c == 0x7F)
        return true;
    switch (c) {
    case u'#': case u'%': case u'/': case u':': case u'<': case u'>': case u'?': case u'@':
    case u'[': case u'\\': case u']': case u'^': case u'|':
        return true;
    default:
        return false;
    }
}

struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// International names to ASCII as browsers map them (nontransitional, with the bidi and joiner
// checks; hyphen places and label lengths are not checked).
std::optional<QString> domainToASCII(const QByteArray& domain)
{
    // Opened once on first use and kept for later calls. If opening fails, the pointer stays null
    // and each name that needs mapping is refused.
    static const std::unique_ptr<UIDNA, IdnaClose> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UIDNA, IdnaClose>(uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status));
    }();
    if (!idna)
        return std::nullopt;
    // These errors are tolerated; one outside the list refuses the name.
    constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG
        | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    QByteArray out(domain.size() * 4 + 64, Qt::Uninitialized);
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.constData(), int32_t(domain.size()),
                                                      out.data(), int32_t(out.size()), &info, &status);
        // On overflow the returned length is the size needed, so the buffer grows to it and the
        // call is repeated with fresh status and info.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(length);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored) != 0)
            return std::nullopt;
        out.truncate(length);
        break;
    }
    if (out.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(out);
}

// A fast path the standard itself allows: ASCII without Punycode labels is only lower-cased.
bool isPlainASCIIDomain(QStringView domain)
{
    for (const QChar c : domain)
        if (c.unicode() >= 0x80)
            return false;
    // Punycode labels are ASCII too, but they go the long way so that what they encode is checked.
    for (const QStringView label : domain.split(u'.'))
        if (label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
            return false;
    return true;
}

// Only a "%" followed by two hex digits is an escape; any other "%" stays, and the host holding it
// is then refused (a lenient decoder would read "%2." as "." and "%g7" as "w": another host than
// the one the engine reads, or none).
QByteArray percentDecoded(const QByteArray& input)
{
    QByteArray out;
    out.reserve(input.size());
    for (qsizetype k = 0; k < input.size(); ++k) {
        // `low` is read only after a valid `high`, so the one test below covers every malformed
        // case. Decoding is a single pass: "%2541" becomes "%41", and its "%" then makes parseHost
        // refuse the host.
        const int high = input[k] == '%' && k + 2 < input.size() ? text::hexValue(input[k + 1]) : -1;
        const int low = high >= 0 ? text::hexValue(input[k + 2]) : -1;
        if (low < 0) {
            out += input[k];
            continue;
        }
        out += char(high * 16 + low);
        k += 2;
    }
    return out;
}

std::optional<QString> parseHost(QStringView input)
{
    if (input.startsWith(u'[')) {
        if (!input.endsWith(u']') || input.size() < 2)
            return std::nullopt;
        return ipv6(input.sliced(1, input.size() - 2));
    }
    // Percent-decoded, then read as UTF-8 (a sequence that is not becomes U+FFFD, which no name holds).
    const QByteArray bytes = percentDecoded(input.toUtf8());
    // ConvertInitialBom keeps a leading U+FEFF in the text instead of letting the decoder drop it
    // unseen.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString domain = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    std::optional<QString> ascii;
    if (isPlainASCIIDomain(domain))
        ascii = domain.toLower();
    else
        ascii = domainToASCII(domain.toUtf8());
    if (!ascii || ascii->isEmpty())
        return std::nullopt;
    // The check has to follow the mapping, which can turn a full-width character into its ASCII
    // form.
    for (const QChar c : *ascii)
        if (isForbiddenDomainCodePoint(c.unicode()))
            return std::nullopt;
    if (endsInANumber(*ascii))
        return ipv4(*ascii);
    return ascii;
}

// Escaped dots count as dots, because the path is split without being decoded.
bool isSingleDot(QStringView segment)
{
    return segment == u"." || segment.compare(QLatin1String("%2e"), Qt::CaseInsensitive) == 0;
}

bool isDoubleDot(QStringView segment)
{
    for (const QLatin1String form : {QLatin1String(".."), QLatin1String(".%2e"), QLatin1String("%2e."), QLatin1String("%2e%2e")})
        if (segment.compare(form, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

std::optional<WebURL> WebURL::parse(QStringView raw)
{
    // Leading and trailing C0 controls and spaces go; tabs and line breaks go wherever they are.
    while (!raw.isEmpty() && raw.front().unicode() <= 0x20)
        raw = raw.sliced(1);
    while (!raw.isEmpty() && raw.back().unicode() <= 0x20)
        raw.chop(1);
    // Declared outside the branch because `input` may be a view of it for the rest of the parse.
    QString stripped;
    const bool breaks = std::any_of(raw.begin(), raw.end(), [](QChar c) { return c == u'\t' || c == u'\n' || c == u'\r'; });
    if (breaks) {
        stripped.reserve(raw.size());
        for (const QChar c : raw)
            if (c != u'\t' && c != u'\n' && c != u'\r')
                stripped += c;
    }
    const QStringView input = breaks ? QStringView(stripped) : raw;
    const qsizetype n = input.size();

    WebURL url;
    qsizetype k = 0;
    // A scheme must start with an ASCII letter, so empty text and relative addresses such as "/a"
    // end here.
    if (n == 0 || !(input[0].unicode() < 0x80 && input[0].isLetter()))
        return std::nullopt;
    while (k < n && input[k] != u':') {
        const QChar c = input[k];
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')))
            return std::nullopt;
        ++k;
    }
    url.scheme = input.first(k).toString().toLower();
    // Reaching the end means there was no ":" at all.
    if (k == n || (url.scheme != QLatin1String("http") && url.scheme != QLatin1String("https")))
        return std::nullopt;
    ++k;
    // Any run of slashes and backslashes leads to the authority.
    while (k < n && (input[k] == u'/' || input[k] == u'\\'))
        ++k;

    // The authority ends at the first "/", "\", "?" or "#"; its last "@" ends the user information.
    qsizetype authorityEnd = k;
    while (authorityEnd < n && input[authorityEnd] != u'/' && input[authorityEnd] != u'\\' && input[authorityEnd] != u'?'
           && input[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView authority = input.sliced(k, authorityEnd - k);
    // Taking the last "@" keeps earlier ones in the user information: "a@b@host" has the user name
    // "a%40b" and the host "host".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userinfo = authority.first(at);
        const qsizetype colon = userinfo.indexOf(u':');
        appendEncoded(url.username, colon < 0 ? userinfo : userinfo.first(colon), Part::userinfo);
        if (colon >= 0)
            appendEncoded(url.password, userinfo.sliced(colon + 1), Part::userinfo);
        authority = authority.sliced(at + 1);
        if (authority.isEmpty())
            return std::nullopt;
    }
    // The port follows the last ":" outside brackets.
    qsizetype colon = -1;
    bool inBrackets = false;
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'[')
            inBrackets = true;
        else if (authority[i] == u']')
            inBrackets = false;
        else if (authority[i] == u':' && !inBrackets) {
            // The scan stops at the first ":" outside brackets, so a second one lands in the port
            // text and fails the digit test.
            colon = i;
            break;
        }
    }
    const QStringView hostText = colon < 0 ? authority : authority.first(colon);
    if (hostText.isEmpty())
        return std::nullopt;
    std::optional<QString> host = parseHost(hostText);
    if (!host)
        return std::nullopt;
    url.host = std::move(*host);
    if (colon >= 0) {
        const QStringView digits = authority.sliced(colon + 1);
        if (!std::all_of(digits.begin(), digits.end(), isASCIIDigit))
            return std::nullopt;
        // An empty port, as in "host:", is accepted and leaves the port unset.
        if (!digits.isEmpty()) {
            qint64 port = 0;
            for (const QChar c : digits) {
                port = port * 10 + (c.unicode() - u'0');
                // Checked at each digit, so a long run of digits cannot overflow, while leading
                // zeros do no harm: "0080" is 80.
                if (port > 65535)
                    return std::nullopt;
            }
            const int standard = url.scheme == QLatin1String("https") ? 443 : 80;
            if (port != standard)
                url.port = int(port);
        }
    }

    // The path, in segments split at "/" and "\".
    k = authorityEnd;
    qsizetype pathEnd = k;
    while (pathEnd < n && input[pathEnd] != u'?' && input[pathEnd] != u'#')
        ++pathEnd;
    // Each segment is appended to the path as it comes; a ".." takes the last one off again.
    QList<qsizetype> starts;  // where each segment of the path begins (at its "/")
    const QStringView pathText = input.sliced(k, pathEnd - k);
    // The separator before the first segment is part of the authority's end.
    const QStringView afterFirst = pathText.isEmpty() ? pathText : pathText.sliced(1);
    qsizetype start = 0;
    // Runs one step past the last character so that the final segment, which no separator follows,
    // is handled too.
    for (qsizetype i = 0; i <= afterFirst.size(); ++i) {
        const bool end = i == afterFirst.size();
        if (!end && afterFirst[i] != u'/' && afterFirst[i] != u'\\')
            continue;
        const QStringView segment = afterFirst.sliced(start, i - start);
        const bool doubleDot = isDoubleDot(segment);
        // With no segment left to take off, ".." has no effect and the path cannot climb above its
        // root.
        if (doubleDot && !starts.isEmpty())
            url.path.truncate(starts.takeLast());
        if (doubleDot || isSingleDot(segment)) {
            // A dot segment at the end still leaves a slash. For "/a/b/.." the path "/a/b" is cut
            // back to "/a" and then becomes "/a/"; in "/a/../b" the next segment brings its own
            // slash.
            if (end) {
                starts.append(url.path.size());
                url.path += u'/';
            }
        } else {
            starts.append(url.path.size());
            url.path += u'/';
            appendEncoded(url.path, segment, Part::path);
        }
        start = i + 1;
    }
    if (url.path.isEmpty())
        url.path = QStringLiteral("/");

    k = pathEnd;
    if (k < n && input[k] == u'?') {
        qsizetype queryEnd = k + 1;
        while (queryEnd < n && input[queryEnd] != u'#')
            ++queryEnd;
        // Set even when nothing follows the "?", so that an empty query stays distinct from an
        // absent one and href writes the "?" back.
        url.query = QString();
        appendEncoded(*url.query, input.sliced(k + 1, queryEnd - k - 1), Part::query);
        k = queryEnd;
    }
    if (k < n && input[k] == u'#') {
        url.fragment = QString();
        // Runs to the end of the input, so a further "#" belongs to the fragment and is kept.
        appendEncoded(*url.fragment, input.sliced(k + 1), Part::fragment);
    }
    return url;
}

QString WebURL::href() const
{
    QString out = scheme + QLatin1String("://");
    // A password without a user name still needs the "@" and gives ":password@"; an empty password
    // loses its ":", so "user:@host" is written as "user@host".
    if (!username.isEmpty() || !password.isEmpty()) {
        out += username;
        if (!password.isEmpty())
            out += u':' + password;
        out += u'@';
    }
    out += host;
    if (port)
        out += u':' + QString::number(*port);
    out += path;
    // Tests presence, not content, unlike the user information above.
    if (query)
        out += u'?' + *query;
    if (fragment)
        out += u'#' + *fragment;
    return out;
}

}  // namespace veltrona
