#include "model/HeaderText.h"
#include "model/MailHTML.h"
#include "model/HtmlDocument.h"
#include "model/MailCharset.h"
#include "model/MailWebLink.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrona {

namespace {

constexpr std::string_view discardedList[] = {
    "head", "title", "script", "iframe", "object", "template", "svg", "math", "noscript",
};

constexpr std::string_view containerList[] = {
    "a",      "address", "article", "b",       "bdi",    "bdo",   "big",      "blockquote", "caption",
    "center", "code",    "colgroup", "dd",     "del",    "div",   "dl",       "dt",         "em",
    "figure", "figcaption", "font",  "footer", "h1",     "h2",    "h3",       "h4",         "h5",
    "h6",     "header",  "i",       "ins",     "li",     "main",  "ol",       "p",          "pre",
    "rp",     "rt",      "ruby",    "s",       "section", "small", "span",    "strike",     "strong",
    "sub",    "sup",     "table",   "tbody",   "td",     "tfoot", "th",       "thead",      "tr",
    "tt",     "u",       "ul",
};

constexpr std::string_view presentationList[] = {
    "align",   "aria-hidden", "aria-label", "background", "bgcolor", "border", "cellpadding",
    "cellspacing", "class",   "color",      "colspan",    "dir",     "face",   "height",
    "hidden",  "id",          "lang",       "nowrap",     "role",    "rowspan", "size",
    "span",    "start",       "style",      "title",      "valign",  "width",
};

static_assert(std::size(discardedList) == 9);
static_assert(std::size(containerList) == 57);
static_assert(std::size(presentationList) == 27);

enum class Kind : unsigned char { unwrapped, discarded, container, voidElement, image, style };

// Lower-case names looked up by their first letter and compared in place against the parser's
// text: a handful of byte comparisons per element or attribute, cheaper than hashing on this path.
template <typename T>
class NameTable {
public:
    void add(std::string_view name, T value) { buckets_[bucket(name[0])].push_back({name, value}); }

    // `lower` takes the name's ASCII letters in lower case.
    template <bool lower>
    std::optional<T> find(const xmlChar* name) const
    {
        if (!name)
            return std::nullopt;
        const char first = fold<lower>(name[0]);
        if (first < 'a' || first > 'z')
            return std::nullopt;
        for (const auto& [candidate, value] : buckets_[bucket(first)]) {
            std::size_t k = 1;
            while (k < candidate.size() && fold<lower>(name[k]) == candidate[k])
                ++k;
            if (k == candidate.size() && name[k] == '\0')
                return value;
        }
        return std::nullopt;
    }

private:
    template <bool lower>
    static char fold(xmlChar c)
    {
        if constexpr (lower)
            return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c);
        return char(c);
    }
    static std::size_t bucket(char first) { return std::size_t(first - 'a'); }
    std::vector<std::pair<std::string_view, T>> buckets_[26];
};

const NameTable<Kind>& elementKinds()
{
    static const auto table = [] {
        NameTable<Kind> kinds;
        for (std::string_view name : discardedList)
            kinds.add(name, Kind::discarded);
        for (std::string_view name : containerList)
            kinds.add(name, Kind::container);
        for (std::string_view name : {"br", "hr", "col", "wbr"})
            kinds.add(name, Kind::voidElement);
        kinds.add("img", Kind::image);
        kinds.add("style", Kind::style);
        return kinds;
    }();
    return table;
}

bool isPresentationName(const xmlChar* name)
{
    static const auto table = [] {
        NameTable<bool> names;
        for (std::string_view candidate : presentationList)
            names.add(candidate, true);
        return names;
    }();
    return table.find<false>(name).has_value();
}

template <std::size_t N>
QSet<QString> qtSet(const std::string_view (&names)[N])
{
    QSet<QString> set;
    set.reserve(qsizetype(N));
    for (std::string_view name : names)
        set.insert(QString::fromLatin1(name.data(), qsizetype(name.size())));
    return set;
}

std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

Kind kindOf(const xmlNode* node)
{
    return elementKinds().find<true>(node->name).value_or(Kind::unwrapped);
}

// The entity that stands for each byte that must be escaped, or nothing.
constexpr auto escapes = [] {
    std::array<std::string_view, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    table['\''] = "&#39;";
    return table;
}();

// One pass; "&" is handled like the others, so it never re-escapes an entity made here. UTF-8
// needs no care: every byte escaped is ASCII.
template <typename Output>
void appendEscaped(Output& out, std::string_view text)
{
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* c = run; c != end; ++c) {
        const std::string_view entity = escapes[static_cast<unsigned char>(*c)];
        if (entity.empty())
            continue;
        out.append(run, c - run);
        out.append(entity.data(), qsizetype(entity.size()));
        run = c + 1;
    }
    out.append(run, end - run);
}

// The length of `text` once escaped.
std::size_t escapedSize(std::string_view text)
{
    std::size_t size = text.size();
    for (const char c : text) {
        const std::string_view entity = escapes[static_cast<unsigned char>(c)];
        if (!entity.empty())
            size += entity.size() - 1;
    }
    return size;
}

// The value of one attribute: read in place when it is a single text node (the usual case),
// otherwise copied out of the parser.
class AttributeValue {
public:
    explicit AttributeValue(xmlAttr* attribute)
    {
        xmlNode* child = attribute->children;
        if (!child)
            return;  // written without a value
        if (!child->next && child->type == XML_TEXT_NODE) {
            text_ = view(child->content);
        } else {
            owned_ = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
            text_ = view(owned_);
        }
    }
    ~AttributeValue()
    {
        if (owned_)
            xmlFree(owned_);
    }
    AttributeValue(const AttributeValue&) = delete;
    AttributeValue& operator=(const AttributeValue&) = delete;
    std::string_view text() const { return text_; }

private:
    std::string_view text_ = "";
    xmlChar* owned_ = nullptr;
};

xmlAttr* findAttribute(const xmlNode* node, const char* name)
{
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (attribute->name && std::strcmp(reinterpret_cast<const char*>(attribute->name), name) == 0)
            return attribute;
    }
    return nullptr;
}

std::optional<QString> attributeText(const xmlNode* node, const char* name)
{
    xmlAttr* attribute = findAttribute(node, name);
    if (!attribute)
        return std::nullopt;
    const AttributeValue value(attribute);
    return QString::fromUtf8(value.text().data(), qsizetype(value.text().size()));
}

// Loading put off until the reader scrolls tells the sender how far a letter was read: sections
// styled "content-visibility" other than plainly hidden are drawn, and load their images, like the
// rest of the letter. The property's name, however written (CSS escapes, any letter case), is
// renamed to one no engine knows. ("loading" attributes are not presentation and never kept.)

char foldedASCII(char32_t c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : (c < 0x80 ? char(c) : '\0');
}

bool isCSSSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isIdentifierByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// The character of an identifier that starts at `k`, written plainly or as a CSS escape; moves
// `k` past it. ASCII letters come in lower case; anything that cannot be in a name gives 0.
char32_t cssCharacter(std::string_view css, std::size_t& k)
{
    if (k >= css.size())
        return 0;
    if (css[k] != '\\')
        return foldedASCII(char32_t(static_cast<unsigned char>(css[k++])));
    ++k;
    char32_t value = 0;
    std::size_t digits = 0;
    while (k < css.size() && digits < 6 && text::hexValue(css[k]) >= 0) {
        value = value * 16 + char32_t(text::hexValue(css[k++]));
        ++digits;
    }
    if (digits == 0) {
        if (k >= css.size() || css[k] == '\n' || css[k] == '\r' || css[k] == '\f')
            return 0;
        return foldedASCII(char32_t(static_cast<unsigned char>(css[k++])));
    }
    if (k < css.size() && isCSSSpace(css[k]))
        k += (css[k] == '\r' && k + 1 < css.size() && css[k + 1] == '\n') ? 2 : 1;
    return value < 0x80 ? foldedASCII(value) : 0x80;
}

constexpr std::string_view deferringProperty = "content-visibility";

// Whether the property's name is written at `k` as a whole identifier; `end` is where it ends.
bool deferringNameAt(std::string_view css, std::size_t k, std::size_t& end)
{
    if (k > 0 && isIdentifierByte(css[k - 1]))
        return false;
    for (const char expected : deferringProperty)
        if (cssCharacter(css, k) != char32_t(expected))
            return false;
    std::size_t next = k;
    const char32_t following = cssCharacter(css, next);
    if ((following >= 'a' && following <= 'z') || (following >= '0' && following <= '9') || following == '-'
        || following == '_' || following >= 0x80)
        return false;
    end = k;
    return true;
}

// Whether the declaration after the name at `k` is plainly ": hidden", which defers nothing: the
// section is never drawn, wherever the reader scrolls.
bool plainlyHidden(std::string_view css, std::size_t k)
{
    auto skipSpace = [&] {
        while (k < css.size() && isCSSSpace(css[k]))
            ++k;
    };
    auto word = [&](std::string_view expected) {
        if (css.size() - k < expected.size())
            return false;
        for (std::size_t m = 0; m < expected.size(); ++m)
            if (foldedASCII(char32_t(static_cast<unsigned char>(css[k + m]))) != expected[m])
                return false;
        k += expected.size();
        return true;
    };
    skipSpace();
    if (!word(":"))
        return false;
    skipSpace();
    if (!word("hidden"))
        return false;
    skipSpace();
    if (word("!")) {
        skipSpace();
        if (!word("important"))
            return false;
        skipSpace();
    }
    return k == css.size() || css[k] == ';' || css[k] == '}';
}

// One pass, cheap enough for every style attribute of a letter: an escape, or the name's last
// letter ending the name in any letter case.
bool mayDefer(std::string_view css)
{
    constexpr std::size_t length = deferringProperty.size();
    for (std::size_t k = 0; k < css.size(); ++k) {
        const char c = css[k];
        if (c == '\\')
            return true;
        if ((c | 0x20) != 'y' || k + 1 < length)
            continue;
        const std::string_view candidate = css.substr(k + 1 - length, length);
        if (std::equal(candidate.begin(), candidate.end(), deferringProperty.begin(),
                       [](char a, char b) { return foldedASCII(char32_t(static_cast<unsigned char>(a))) == b; }))
            return true;
    }
    return false;
}

// `css` with every deferring declaration renamed, or nothing when it holds none.
std::optional<std::string> withoutDeferral(std::string_view css)
{
    if (!mayDefer(css))
        return std::nullopt;
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < css.size(); ++k) {
        const char c = css[k];
        if (c != 'c' && c != 'C' && c != '\\')
            continue;
        std::size_t end = 0;
        if (!deferringNameAt(css, k, end) || plainlyHidden(css, end))
            continue;
        out.append(css.substr(copied, k - copied));
        out += "x-";
        copied = k;
        changed = true;
        k = end - 1;
    }
    if (!changed)
        return std::nullopt;
    out.append(css.substr(copied));
    return out;
}

void appendPresentationAttributes(std::string& out, const xmlNode* node)
{
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (!isPresentationName(attribute->name))
            continue;
        const AttributeValue value(attribute);
        out += ' ';
        out.append(view(attribute->name));
        out += "=\"";
        const std::optional<std::string> style =
            view(attribute->name) == "style" ? withoutDeferral(value.text()) : std::nullopt;
        appendEscaped(out, style ? std::string_view(*style) : value.text());
        out += '"';
    }
}

QString presentationAttributes(const xmlNode* node)
{
    std::string out;
    appendPresentationAttributes(out, node);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

bool containsStyleEnd(std::string_view css)
{
    constexpr std::string_view closing = "</style";
    if (css.size() < closing.size())
        return false;
    for (std::size_t k = 0; k + closing.size() <= css.size(); ++k) {
        if (css[k] != '<' || css[k + 1] != '/')
            continue;
        bool same = true;
        for (std::size_t m = 2; m < closing.size() && same; ++m)
            same = (css[k + m] | 0x20) == closing[m];
        if (same)
            return true;
    }
    return false;
}

// A style element as it goes into the page: its text unchanged but for deferred loading (the
// page's policy governs what a style sheet may load), unless the text could end the element
// early, in which case nothing.
void appendStyleElement(std::string& out, const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    if (!content)
        return;
    const std::unique_ptr<xmlChar, decltype(xmlFree)> owner(content, xmlFree);
    const std::string_view css = view(content);
    if (containsStyleEnd(css))
        return;
    out += "<style";
    if (xmlAttr* media = findAttribute(node, "media")) {
        const AttributeValue value(media);
        out += " media=\"";
        appendEscaped(out, value.text());
        out += '"';
    }
    out += '>';
    const std::optional<std::string> kept = withoutDeferral(css);
    out.append(kept ? std::string_view(*kept) : css);
    out += "</style>";
}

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

enum class Verdict { accepted, refused, undecided };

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

// Turns the parsed body into pieces: escaped text and allowed tags as markup (adjacent markup
// is kept as one piece), images as image pieces. Iterative, so deep nesting cannot exhaust the
// stack.
class BodyWalker {
public:
    explicit BodyWalker(QList<MailHTML::Piece>& pieces, std::size_t sizeHint) : pieces_(pieces)
    {
        markup_.reserve(std::min<std::size_t>(sizeHint, 64 * 1024));
    }

    // Returns whether any piece was produced.
    bool walk(xmlNode* first)
    {
        if (!first)
            return false;
        xmlNode* const top = first->parent;
        xmlNode* node = first;
        while (node) {
            if (enter(node) && node->children) {
                node = node->children;
                continue;
            }
            leave(node);
            while (node && !node->next) {
                node = node->parent;
                if (node == top) {
                    node = nullptr;
                    break;
                }
                leave(node);
            }
            if (node)
                node = node->next;
        }
        flush();
        return produced_;
    }

private:
    // Writes what comes before the node's children; returns whether to visit them.
    bool enter(xmlNode* node)
    {
        switch (node->type) {
        case XML_TEXT_NODE:
            if (node->content) {
                appendEscaped(markup_, view(node->content));
                produced_ = true;
            }
            return false;
        case XML_ELEMENT_NODE:
            break;
        default:
            return false;
        }
        closers_.push_back(nullptr);
        switch (kindOf(node)) {
        case Kind::discarded:
            return false;
        case Kind::image:
            appendImage(node);
            return false;
        case Kind::style:
            appendStyleElement(markup_, node);
            produced_ = true;
            return false;
        case Kind::voidElement:
            // No end tag. The parser does not know "wbr" as void and hangs the text that follows
            // beneath it; that text still belongs after the tag.
            openTag(node, false);
            return true;
        case Kind::container: {
            const bool anchor = (node->name[0] | 0x20) == 'a' && node->name[1] == '\0';
            openTag(node, anchor);
            closers_.back() = node->name;
            return true;
        }
        case Kind::unwrapped:
            return true;
        }
        return false;
    }

    void leave(xmlNode* node)
    {
        if (node->type != XML_ELEMENT_NODE)
            return;
        if (const xmlChar* name = closers_.back()) {
            markup_ += "</";
            appendLower(name);
            markup_ += '>';
        }
        closers_.pop_back();
    }

    void appendLower(const xmlChar* name)
    {
        for (const xmlChar* c = name; *c; ++c)
            markup_ += (*c >= 'A' && *c <= 'Z') ? char(*c + ('a' - 'A')) : char(*c);
    }

    void openTag(xmlNode* node, bool anchor)
    {
        markup_ += '<';
        appendLower(node->name);
        appendPresentationAttributes(markup_, node);
        if (anchor) {
            if (xmlAttr* href = findAttribute(node, "href"))
                appendLink(href);
        }
        markup_ += '>';
        produced_ = true;
    }

    void appendLink(xmlAttr* href)
    {
        const AttributeValue value(href);
        const std::size_t start = markup_.size();
        markup_ += " href=\"";
        switch (appendPlainLink(markup_, value.text())) {
        case Verdict::accepted:
            markup_ += '"';
            return;
        case Verdict::refused:
            markup_.resize(start);
            return;
        case Verdict::undecided:
            break;
        }
        const QString text = QString::fromUtf8(value.text().data(), qsizetype(value.text().size()));
        if (std::optional<QUrl> target = MailWebLink::destination(text)) {
            appendEscaped(markup_, target->toString(QUrl::FullyEncoded).toStdString());
            markup_ += '"';
        } else {
            markup_.resize(start);
        }
    }

    void appendImage(xmlNode* node)
    {
        xmlAttr* src = findAttribute(node, "src");
        if (!src)
            return;
        std::optional<MailHTML::ImageSource> kind;
        {
            const AttributeValue value(src);
            if (auto plain = plainImageSource(value.text())) {
                kind = std::move(*plain);
            } else {
                kind = MailHTML::imageSource(QString::fromUtf8(value.text().data(), qsizetype(value.text().size())).trimmed());
            }
        }
        if (!kind)
            return;
        MailHTML::ImageAttributes attributes{attributeText(node, "alt").value_or(QString()), presentationAttributes(node)};
        flush();
        pieces_.append(MailHTML::Image{std::move(*kind), std::move(attributes)});
        produced_ = true;
    }

    void flush()
    {
        if (markup_.empty())
            return;
        pieces_.append(MailHTML::Markup{QByteArray(markup_.data(), qsizetype(markup_.size()))});
        markup_.clear();
    }

    QList<MailHTML::Piece>& pieces_;
    std::string markup_;
    std::vector<const xmlChar*> closers_;  // per open element: the name to close, or none
    bool produced_ = false;
};

bool named(const xmlNode* node, std::string_view name)
{
    const xmlChar* raw = node->name;
    if (!raw)
        return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const xmlChar c = raw[k];
        if (((c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c)) != name[k])
            return false;
    }
    return raw[name.size()] == '\0';
}

QString renderedStyle(const xmlNode* node)
{
    std::string out;
    appendStyleElement(out, node);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

constexpr std::string_view pageHead(
    "><head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"referrer\" content=\"no-referrer\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'none'; "
    "img-src data: https:; font-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
    "<style>\n"
    "  /* The message determines the height of its WebView. */\n"
    "  html { height: auto !important; min-height: 0 !important; }\n"
    "  :where(body) { margin: 0; display: flow-root; font-family: \"SF Pro Text\", -apple-system, sans-serif; }\n"
    "  :where(img) { max-width: 100%; }\n"
    "  /* Text shows the characters it holds: no contextual forms (\"->\" drawn as an arrow). */\n"
    "  :where(html) { font-variant-ligatures: no-contextual; }\n"
    "</style>\n");
constexpr std::string_view pageStart = "<!doctype html>\n<html";
constexpr std::string_view bodyStart = "\n</head><body";
constexpr std::string_view pageEnd = "</body></html>";
constexpr std::string_view imageStart = "<img src=\"";
constexpr std::string_view imageAlt = "\" alt=\"";

std::string_view viewOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Where the text of an element whose content is not markup (a style sheet, a script, a title, a
// text area) that opens at `k` ends, or npos when none opens there. `lowered` is the text in
// lower case.
std::size_t rawTextEnd(std::string_view lowered, std::size_t k)
{
    for (const std::string_view name : {"style", "script", "title", "textarea"}) {
        const std::size_t after = k + 1 + name.size();
        if (lowered.substr(k + 1, name.size()) != name || after >= lowered.size()
            || std::string_view(" \t\n\r\f/>").find(lowered[after]) == std::string_view::npos)
            continue;
        const std::size_t close = lowered.find("</" + std::string(name), after);
        return close == std::string_view::npos ? lowered.size() : close;
    }
    return std::string_view::npos;
}

// Whether `text` holds "</body" or "</html" in any case: cheaper than lowering a page that has none.
bool closesBodyOrPage(std::string_view text)
{
    for (std::size_t k = text.find("</"); k != std::string_view::npos; k = text.find("</", k + 2)) {
        const std::string_view name = text.substr(k + 2, 4);
        if (name.size() < 4)
            return false;
        char lowered[4];
        for (std::size_t i = 0; i < 4; ++i)
            lowered[i] = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] + ('a' - 'A')) : name[i];
        const std::string_view lower(lowered, 4);
        if (lower == "body" || lower == "html")
            return true;
    }
    return false;
}

// Where the end tag "</body" or "</html" that opens at `k` ends (past its ">"), or npos when none
// opens there. `lowered` is the text in lower case.
std::size_t bodyOrPageEndTagEnd(std::string_view lowered, std::size_t k)
{
    const std::string_view name = lowered.substr(k + 2, 4);
    if (lowered.substr(k, 2) != "</" || (name != "body" && name != "html"))
        return std::string_view::npos;
    const std::size_t after = k + 6;
    if (after < lowered.size() && std::string_view(" \t\n\r\f/>").find(lowered[after]) == std::string_view::npos)
        return std::string_view::npos;  // another element, such as "</bodyx>"
    const std::size_t close = lowered.find('>', after);
    return close == std::string_view::npos ? lowered.size() : close + 1;
}

// Where the parser and browsers part ways, made the browsers' reading before parsing:
// - numeric references to 128-159 name the windows-1252 characters ("&#128;" is the euro sign);
// - "<!" not followed by "--" or a doctype opens a comment that the next ">" closes (the
//   "<![if !vml]>" and "<![endif]>" of downlevel-revealed conditional comments, also when a line
//   break follows the "<!");
// - "</body>" and "</html>" end nothing: whatever follows them is still the body's (footers that
//   mailing lists append after the page, whole letters written after "</HTML>").
// Real comments are passed over whole, and so is the content of style sheets and scripts, where
// "<![CDATA[" is the style's text.
std::optional<QByteArray> browserReading(const QByteArray& html)
{
    const std::string_view text = viewOf(html);
    if (text.find("&#") == std::string_view::npos && text.find("<!") == std::string_view::npos
        && !closesBodyOrPage(text))
        return std::nullopt;
    const QByteArray loweredBytes = html.toLower();
    const std::string_view lowered = viewOf(loweredBytes);
    QByteArray out;
    out.reserve(html.size());
    std::size_t copied = 0;
    const std::size_t n = text.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (text[k] == '<' && text.substr(k, 4) == "<!--") {
            // A comment ends at the first "-->" ("<!-->" and "<!--->" are empty ones).
            if (k + 4 < n && text[k + 4] == '>') {
                k += 4;
            } else if (k + 5 < n && text[k + 4] == '-' && text[k + 5] == '>') {
                k += 5;
            } else {
                const std::size_t close = text.find("-->", k + 4);
                if (close == std::string_view::npos)
                    break;
                k = close + 2;
            }
            continue;
        }
        if (text[k] == '<') {
            if (const std::size_t end = rawTextEnd(lowered, k); end != std::string_view::npos) {
                k = end - 1;
                continue;
            }
        }
        if (text[k] == '<' && text.substr(k, 2) == "<!" && lowered.substr(k, 9) != "<!doctype") {
            const std::size_t close = text.find('>', k + 2);
            out.append(text.data() + copied, qsizetype(k - copied));
            copied = close == std::string_view::npos ? n : close + 1;
            k = copied - 1;
            continue;
        }
        if (text[k] == '<') {
            if (const std::size_t end = bodyOrPageEndTagEnd(lowered, k); end != std::string_view::npos) {
                out.append(text.data() + copied, qsizetype(k - copied));
                copied = end;
                k = copied - 1;
                continue;
            }
        }
        if (text[k] != '&' || k + 2 >= n || text[k + 1] != '#')
            continue;
        std::size_t m = k + 2;
        const bool hex = text[m] == 'x' || text[m] == 'X';
        if (hex)
            ++m;
        const std::size_t digitsStart = m;
        unsigned value = 0;
        for (; m < n; ++m) {
            const int digit = hex ? text::hexValue(text[m]) : (text[m] >= '0' && text[m] <= '9' ? text[m] - '0' : -1);
            if (digit < 0)
                break;
            value = std::min(value * (hex ? 16u : 10u) + unsigned(digit), 0x110000u);
        }
        if (m == digitsStart || value < 0x80 || value > 0x9F)
            continue;
        if (m < n && text[m] == ';')
            ++m;
        out.append(text.data() + copied, qsizetype(k - copied));
        out += QString(QChar(MailCharset::windows1252High(int(value - 0x80)))).toUtf8();
        copied = m;
        k = m - 1;
    }
    out.append(text.data() + copied, qsizetype(n - copied));
    return out;
}

}  // namespace

std::optional<MailHTML> MailHTML::make(const QString& html)
{
    QByteArray utf8 = html.toUtf8();
    if (std::optional<QByteArray> read = browserReading(utf8))
        utf8 = std::move(*read);
    const HtmlDocument document = parseHtmlDocument(utf8);
    if (!document)
        return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root)
        return std::nullopt;

    MailHTML result;
    result.id = QUuid::createUuid();
    result.htmlAttributes = presentationAttributes(root);
    xmlNode* body = nullptr;
    for (xmlNode* child = xmlFirstElementChild(root); child; child = xmlNextElementSibling(child)) {
        if (named(child, "head")) {
            for (xmlNode* item = xmlFirstElementChild(child); item; item = xmlNextElementSibling(item)) {
                if (named(item, "style"))
                    result.headStyles += renderedStyle(item);
            }
        } else if (named(child, "body")) {
            body = child;
        }
    }
    if (!body)
        return std::nullopt;
    result.bodyAttributes = presentationAttributes(body);
    BodyWalker walker(result.pieces, std::size_t(utf8.size()) + std::size_t(utf8.size()) / 8);
    if (!walker.walk(body->children))
        return std::nullopt;
    return result;
}

QSet<QString> MailHTML::inlineIDs() const
{
    QSet<QString> ids;
    for (const Piece& piece : pieces) {
        if (const auto* image = std::get_if<Image>(&piece)) {
            if (const auto* source = std::get_if<InlineSource>(&image->source))
                ids.insert(source->contentID);
        }
    }
    return ids;
}

QByteArray MailHTML::documentUTF8() const
{
    const QByteArray html = htmlAttributes.toUtf8();
    const QByteArray styles = headStyles.toUtf8();
    const QByteArray body = bodyAttributes.toUtf8();

    // Each image in the form it takes on the page; the page's exact size is known before it is
    // written, so it is allocated once.
    struct ImageText {
        bool shown = false;  // otherwise the alt text alone
        QByteArray source;
        QByteArray alt;
        QByteArray presentation;
    };
    std::vector<ImageText> images;
    qsizetype size = qsizetype(pageStart.size()) + html.size() + qsizetype(pageHead.size()) + styles.size()
        + qsizetype(bodyStart.size()) + body.size() + 1 + qsizetype(pageEnd.size());
    for (const Piece& piece : pieces) {
        if (const auto* markup = std::get_if<Markup>(&piece)) {
            size += markup->html.size();
            continue;
        }
        const Image& image = std::get<Image>(piece);
        const QString* source = nullptr;
        if (const auto* remote = std::get_if<RemoteSource>(&image.source)) {
            source = &remote->url;
        } else if (const auto* data = std::get_if<DataSource>(&image.source)) {
            source = &data->image.dataURL;
        } else {
            const auto found = inlineImages.constFind(std::get<InlineSource>(image.source).contentID);
            if (found != inlineImages.constEnd())
                source = &found->dataURL;
        }
        ImageText text{source != nullptr, source ? source->toUtf8() : QByteArray(), image.attributes.alt.toUtf8(), {}};
        size += qsizetype(escapedSize(viewOf(text.alt)));
        if (text.shown) {
            text.presentation = image.attributes.presentation.toUtf8();
            size += qsizetype(imageStart.size() + escapedSize(viewOf(text.source)) + imageAlt.size()) + 1
                + text.presentation.size() + 1;
        }
        images.push_back(std::move(text));
    }

    QByteArray page;
    page.reserve(size);
    page.append(pageStart.data(), qsizetype(pageStart.size()));
    page += html;
    page.append(pageHead.data(), qsizetype(pageHead.size()));
    page += styles;
    page.append(bodyStart.data(), qsizetype(bodyStart.size()));
    page += body;
    page += '>';
    auto image = images.cbegin();
    for (const Piece& piece : pieces) {
        if (const auto* markup = std::get_if<Markup>(&piece)) {
            page += markup->html;
            continue;
        }
        if (!image->shown) {
            appendEscaped(page, viewOf(image->alt));
        } else {
            page.append(imageStart.data(), qsizetype(imageStart.size()));
            appendEscaped(page, viewOf(image->source));
            page.append(imageAlt.data(), qsizetype(imageAlt.size()));
            appendEscaped(page, viewOf(image->alt));
            page += '"';
            page += image->presentation;
            page += '>';
        }
        ++image;
    }
    page.append(pageEnd.data(), qsizetype(pageEnd.size()));
    Q_ASSERT(page.size() == size);
    return page;
}

QString MailHTML::document() const
{
    return QString::fromUtf8(documentUTF8());
}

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

const QSet<QString>& MailHTML::discarded()
{
    static const QSet<QString> set = qtSet(discardedList);
    return set;
}

const QSet<QString>& MailHTML::containers()
{
    static const QSet<QString> set = qtSet(containerList);
    return set;
}

const QSet<QString>& MailHTML::presentationNames()
{
    static const QSet<QString> set = qtSet(presentationList);
    return set;
}

}  // namespace veltrona
