#pragma once

#include <QByteArrayView>
#include <QString>

namespace veltrona {

// Pages: files a browser engine renders as a document of its own, running the scripts in it
// (HTML, XHTML, SVG, XML styled into a page). Recognised by content whatever the encoding the
// engine would read them in, and by declared media type. Pure and thread-safe.
class PageMarkup {
public:
    PageMarkup() = delete;

    // Whether a browser could read `content` as a page. Each encoding an engine reads markup in is
    // tried: the ASCII-compatible ones (UTF-8 and the legacy ones), UTF-16 and UTF-32 in either
    // byte order, with or without a byte-order mark. A page is markup that begins, in its first
    // kilobyte, with an HTML or SVG element, or XML anywhere naming the XHTML or SVG namespace,
    // asking for a style sheet (which can turn it into a page) or declaring entities or
    // attributes in its own document type (which can hide such a namespace).
    static bool isPage(QByteArrayView content);

    // Whether a declared media type ("text/html; charset=utf-16", "image/svg+xml", ...) names
    // a page.
    static bool isPageType(const QString& mediaType);
};

}  // namespace veltrona
