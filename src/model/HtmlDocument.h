#pragma once

#include <QByteArray>

#include <libxml/tree.h>

#include <memory>

namespace veltrona {

struct HtmlDocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using HtmlDocument = std::unique_ptr<xmlDoc, HtmlDocumentFree>;

// A letter's HTML read by libxml2's HTML parser, as every reader of letters here reads it: UTF-8,
// no DTD added, no errors printed, nothing fetched. Null when it cannot be read (libxml2 counts
// bytes in an int). Safe on any thread.
HtmlDocument parseHtmlDocument(const QByteArray& utf8);

}  // namespace veltrona
