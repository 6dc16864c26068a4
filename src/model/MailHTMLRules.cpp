#include "model/HeaderText.h"
#include "model/MailHTML.h"
#include "model/MailHTMLRules.h"

#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrona {

using namespace mailhtml;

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

}  // namespace

namespace mailhtml {

Kind kindOf(const xmlNode* node)
{
    return elementKinds().find<true>(node->name).value_or(Kind::unwrapped);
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

}  // namespace mailhtml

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
