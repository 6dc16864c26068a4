#include "model/HeaderText.h"
#include "model/MailHTML.h"
#include "model/MailHTMLRules.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrona {

using namespace mailhtml;

namespace {

QString trimmedAngles(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isAngle = [](QChar c) { return c == u'<' || c == u'>'; };
    while (start < end && isAngle(text.at(start)))
        ++start;
    while (end > start && isAngle(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// Strict percent-decoding: a malformed escape or bytes that are not UTF-8 give nothing.
std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype k = 0; k < utf8.size(); ++k) {
        if (utf8[k] != '%') {
            bytes.append(utf8[k]);
            continue;
        }
        if (k + 2 >= utf8.size())
            return std::nullopt;
        const int high = text::hexValue(utf8[k + 1]);
        const int low = text::hexValue(utf8[k + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        k += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Standard base64 as the strict platform decoder reads it: padded to whole quartets, no white
// space, "=" only at the end.
std::optional<QByteArray> strictBase64(QStringView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    return QByteArray::fromBase64(text.toLatin1());
}

std::optional<MailHTML::ImageSource> dataImage(const QString& source)
{
    const qsizetype comma = source.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const QString header = source.first(comma).toLower();
    if (!header.endsWith(QLatin1String(";base64")))
        return std::nullopt;
    QString type;
    for (QStringView piece : QStringView(header).sliced(5).split(u';', Qt::SkipEmptyParts)) {
        type = piece.toString();
        break;
    }
    if (!MailImage::formats.contains(type))
        return std::nullopt;
    const std::optional<QByteArray> bytes = strictBase64(QStringView(source).sliced(comma + 1));
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return MailHTML::DataSource{
        MailImage{QLatin1String("data:") + type + QLatin1String(";base64,") + QString::fromLatin1(bytes->toBase64())}};
}

std::optional<MailHTML::ImageSource> remoteImage(QString source)
{
    if (source.startsWith(QLatin1String("//")))
        source.prepend(QLatin1String("https:"));
    const QUrl url(source, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    return MailHTML::RemoteSource{url.toString(QUrl::FullyEncoded)};
}

// Addresses as mail carries them almost always: plain ASCII that the URL parser gives back
// exactly as written. Recognising those here spares a full parse per link and image; anything
// else, and every case in doubt, goes to the parser.

bool isASCIISpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// `text` without the white space and line breaks at its ends, when all of it is ASCII (where that
// trimming is the platform's); nothing otherwise.
std::optional<std::string_view> trimmedASCII(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
    }
    while (!text.empty() && isASCIISpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCIISpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isPrintableASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The scheme of an ASCII address as the URL parser reads it (a letter, then letters, digits,
// "+", "-" or ".", ended by ":" before any "/", "?" or "#"), or nothing.
std::optional<std::string_view> schemeOf(std::string_view address)
{
    if (address.empty() || !isASCIILetter(address[0]))
        return std::nullopt;
    for (std::size_t k = 1; k < address.size(); ++k) {
        const char c = address[k];
        if (c == ':')
            return address.substr(0, k);
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return std::nullopt;
}

char lowerASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

bool equalsASCIIFolded(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size()
        && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return lowerASCII(a) == b; });
}

bool isPlainLabel(std::string_view label)
{
    // Hyphens at both ends or in the third and fourth places, and over-long labels, are for the
    // parser's host rules to judge.
    return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-'
        && !(label.size() >= 4 && label[2] == '-' && label[3] == '-');
}

bool isUnreserved(char c)
{
    return isASCIILetter(c) || isASCIIDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int upperHexValue(char c)
{
    return (c >= 'a' && c <= 'f') ? -1 : text::hexValue(c);
}

// Whether `rest`, what follows "http://" or "https://", is a host name in lower case (letters,
// digits and inner hyphens, a letter starting the last label, so never an IP address) with
// neither user nor port, then a path (from "/", without dot segments), query and fragment that
// need no encoding: printable ASCII except the characters the parsers escape, and percent escapes
// in capitals of bytes they would not decode.
bool isPlainAddressRest(std::string_view rest)
{
    std::size_t k = 0;
    std::size_t label = 0;
    const std::size_t n = rest.size();
    for (; k < n && rest[k] != '/' && rest[k] != '?' && rest[k] != '#'; ++k) {
        const char c = rest[k];
        if (c == '.') {
            if (!isPlainLabel(rest.substr(label, k - label)))
                return false;
            label = k + 1;
        } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    const std::string_view last = rest.substr(label, k - label);
    if (!isPlainLabel(last) || last[0] < 'a' || last[0] > 'z' || k > 253)
        return false;
    // A path the parser writes back as it stands: one that starts with "/" and has no "." or ".."
    // segment.
    if (k == n || rest[k] != '/')
        return false;
    enum class Part { path, query, fragment } part = Part::path;
    std::size_t segment = k + 1;
    auto isDotSegment = [&](std::size_t end) {
        const std::string_view text = rest.substr(segment, end - segment);
        return text == "." || text == "..";
    };
    for (; k < n; ++k) {
        const char c = rest[k];
        if (part == Part::path && (c == '/' || c == '?' || c == '#')) {
            if (isDotSegment(k))
                return false;
            segment = k + 1;
        }
        switch (c) {
        case '%': {
            if (k + 2 >= n)
                return false;
            const int high = upperHexValue(rest[k + 1]);
            const int low = upperHexValue(rest[k + 2]);
            if (high < 0 || low < 0 || isUnreserved(char(high * 16 + low)))
                return false;
            k += 2;
            continue;
        }
        case '?':
            if (part == Part::path)
                part = Part::query;
            continue;
        case '#':
            if (part == Part::fragment)
                return false;
            part = Part::fragment;
            continue;
        case '\'':
            // Encoded in the query of a web address.
            if (part == Part::query)
                return false;
            continue;
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return false;
        default:
            if (c <= ' ' || c >= 0x7f)
                return false;
        }
    }
    return part != Part::path || !isDotSegment(n);
}


}  // namespace

namespace mailhtml {

// A link's address as the link rule gives it back, written into `out` (escaped) when decided
// here.
Verdict appendPlainLink(std::string& out, std::string_view href)
{
    const std::optional<std::string_view> trimmed = trimmedASCII(href);
    if (!trimmed || !isPrintableASCII(*trimmed))
        return Verdict::undecided;
    std::string_view address = *trimmed;
    if (address.starts_with("//")) {
        if (!isPlainAddressRest(address.substr(2)))
            return Verdict::undecided;
        out += "https:";
        appendEscaped(out, address);
        return Verdict::accepted;
    }
    const std::optional<std::string_view> scheme = schemeOf(address);
    if (!scheme)
        return Verdict::refused;
    if (!equalsASCIIFolded(*scheme, "https") && !equalsASCIIFolded(*scheme, "http"))
        return Verdict::refused;
    if ((*scheme != "https" && *scheme != "http") || !address.substr(scheme->size()).starts_with("://")
        || !isPlainAddressRest(address.substr(scheme->size() + 3)))
        return Verdict::undecided;
    appendEscaped(out, address);
    return Verdict::accepted;
}

// An image's "src" classified without leaving UTF-8 where that is plain; nothing decided
// otherwise.
std::optional<std::optional<MailHTML::ImageSource>> plainImageSource(std::string_view value)
{
    using Result = std::optional<std::optional<MailHTML::ImageSource>>;
    const std::optional<std::string_view> trimmed = trimmedASCII(value);
    if (!trimmed)
        return std::nullopt;
    std::string_view source = *trimmed;
    if (source.size() >= 4 && equalsASCIIFolded(source.substr(0, 4), "cid:")) {
        std::string_view id = source.substr(4);
        if (id.find('%') != std::string_view::npos
            || !std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c < 0x7f; }))
            return std::nullopt;
        while (!id.empty() && isASCIISpace(id.front()))
            id.remove_prefix(1);
        while (!id.empty() && isASCIISpace(id.back()))
            id.remove_suffix(1);
        while (!id.empty() && (id.front() == '<' || id.front() == '>'))
            id.remove_prefix(1);
        while (!id.empty() && (id.back() == '<' || id.back() == '>'))
            id.remove_suffix(1);
        if (id.empty())
            return Result(std::in_place, std::nullopt);
        QString lower(qsizetype(id.size()), Qt::Uninitialized);
        std::transform(id.begin(), id.end(), lower.begin(), [](char c) { return QChar(lowerASCII(c)); });
        return Result(MailHTML::InlineSource{std::move(lower)});
    }
    if (source.size() >= 5 && equalsASCIIFolded(source.substr(0, 5), "data:"))
        return std::nullopt;
    if (!isPrintableASCII(source))
        return std::nullopt;
    if (source.starts_with("//")) {
        if (!isPlainAddressRest(source.substr(2)))
            return std::nullopt;
        return Result(MailHTML::RemoteSource{QLatin1String("https:") + QLatin1String(source.data(), qsizetype(source.size()))});
    }
    const std::optional<std::string_view> scheme = schemeOf(source);
    if (!scheme || !equalsASCIIFolded(*scheme, "https"))
        return Result(std::in_place, std::nullopt);
    if (*scheme != "https" || !source.substr(5).starts_with("://") || !isPlainAddressRest(source.substr(8)))
        return std::nullopt;
    return Result(MailHTML::RemoteSource{QString::fromLatin1(source.data(), qsizetype(source.size()))});
}

}  // namespace mailhtml

std::optional<MailHTML::ImageSource> MailHTML::imageSource(const QString& source)
{
    const QString kind = source.first(std::min<qsizetype>(5, source.size())).toLower();
    if (kind.startsWith(QLatin1String("cid:"))) {
        const QString raw = source.sliced(4);
        const QString decoded = percentDecoded(raw).value_or(raw);
        const QString id = trimmedAngles(decoded.trimmed()).toLower();
        if (id.isEmpty())
            return std::nullopt;
        return InlineSource{id};
    }
    if (kind == QLatin1String("data:"))
        return dataImage(source);
    return remoteImage(source);
}

}  // namespace veltrona
