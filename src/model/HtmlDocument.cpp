/*
 * Wraps libxml2's in-memory HTML parser so that the resulting tree has one owner, whose deleter
 * frees it.
 */
#include "model/HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>

namespace veltrona {

HtmlDocument parseHtmlDocument(const QByteArray& utf8)
{
    // libxml2 wants one initialisation before parsers run on several threads.
    static const bool initialised = [] {
        // The static local runs this once, even when several threads arrive together.
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    if (utf8.size() > INT_MAX)
        return nullptr;
    return HtmlDocument(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                           | HTML_PARSE_NONET));
}

}  // namespace veltrona
