#pragma once

// What the HTML reader's rules and its walk over the parsed tree share: which elements are kept
// and how, the escaping of text, and the rules for attributes, style sheets, links and images.

#include "model/MailHTML.h"

#include <QString>

#include <libxml/tree.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrona::mailhtml {

enum class Kind : unsigned char { unwrapped, discarded, container, voidElement, image, style };

inline std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// What becomes of an element, by its name in any letter case: unwrapped when it is none of the
// known ones.
Kind kindOf(const xmlNode* node);

// The entity that stands for each byte that must be escaped, or nothing.
inline constexpr auto escapes = [] {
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
std::size_t escapedSize(std::string_view text);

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

xmlAttr* findAttribute(const xmlNode* node, const char* name);
std::optional<QString> attributeText(const xmlNode* node, const char* name);

// The element's kept attributes as they go into its start tag (each after a space), escaped;
// deferred loading taken out of its style.
void appendPresentationAttributes(std::string& out, const xmlNode* node);
QString presentationAttributes(const xmlNode* node);

// A style element as it goes into the page: its text unchanged but for deferred loading (the
// page's policy governs what a style sheet may load), unless the text could end the element
// early, in which case nothing.
void appendStyleElement(std::string& out, const xmlNode* node);

enum class Verdict { accepted, refused, undecided };

// A link's address as the link rule gives it back, written into `out` (escaped) when decided
// here.
Verdict appendPlainLink(std::string& out, std::string_view href);

// An image's "src" classified without leaving UTF-8 where that is plain; nothing decided
// otherwise.
std::optional<std::optional<MailHTML::ImageSource>> plainImageSource(std::string_view value);

}  // namespace veltrona::mailhtml
