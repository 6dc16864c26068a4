#include "model/PageMarkup.h"

#include <QByteArray>
#include <QList>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace veltrona {

namespace {

// The ways an engine can read bytes as characters: every ASCII-compatible encoding reads markup's
// own characters as ASCII (bytes past ASCII are read as Latin-1 here: they never spell markup),
// and the wide ones.
enum class Width { ascii, utf16le, utf16be, utf32le, utf32be };
constexpr std::array<Width, 5> widths = {Width::ascii, Width::utf16le, Width::utf16be, Width::utf32le, Width::utf32be};

// `text` (ASCII) as its bytes in that encoding.
QByteArray encoded(QLatin1StringView text, Width width)
{
    QByteArray out;
    out.reserve(text.size() * 4);
    for (const char c : text) {
        switch (width) {
        case Width::ascii: out += c; break;
        case Width::utf16le: out += c; out += '\0'; break;
        case Width::utf16be: out += '\0'; out += c; break;
        case Width::utf32le: out += c; out += QByteArray(3, '\0'); break;
        case Width::utf32be: out += QByteArray(3, '\0'); out += c; break;
        }
    }
    return out;
}

// At most `units` characters of `bytes` from `from`, read in that encoding; a byte-order mark
// at the start is dropped.
QString read(QByteArrayView bytes, qsizetype from, qsizetype units, Width width)
{
    static constexpr qsizetype unitBytes[] = {1, 2, 2, 4, 4};
    const qsizetype size = unitBytes[int(width)];
    QByteArrayView window = bytes.sliced(from, std::min(bytes.size() - from, units * size));
    window.chop(window.size() % size);
    QString text;
    switch (width) {
    case Width::ascii:
        if (window.startsWith("\xEF\xBB\xBF"))
            window = window.sliced(3);
        text = QString::fromLatin1(window.data(), window.size());
        break;
    case Width::utf16le: case Width::utf16be: case Width::utf32le: case Width::utf32be: {
        static constexpr QStringConverter::Encoding encodings[] = {QStringConverter::Utf8, QStringConverter::Utf16LE,
                                                                   QStringConverter::Utf16BE, QStringConverter::Utf32LE,
                                                                   QStringConverter::Utf32BE};
        QStringDecoder decoder(encodings[int(width)], QStringDecoder::Flag::Stateless);
        text = decoder.decode(window);
        break;
    }
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Elements that make markup a page when they come first: the ones browsers sniff HTML by, and SVG.
bool beginsAPage(const QString& head)
{
    static const QRegularExpression element(
        QStringLiteral("<(!doctype\\s+html|html|head|body|script|iframe|frameset|h1|div|font|table|a|style|title|b|br|p"
                       "|svg|object|embed|meta|base|link|form|img|!--)(\\s|>|/|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return head.contains(element);
}

// XML that is or can become a page wherever it says so: the XHTML and SVG namespaces, a style
// sheet asked for (XSLT writes pages), a document type declaring entities or attributes (they can
// spell a namespace no search finds).
const QList<QByteArray>& xmlMarks(Width width)
{
    static const auto marks = [] {
        std::array<QList<QByteArray>, widths.size()> all;
        for (const Width w : widths)
            for (const char* mark : {"http://www.w3.org/1999/xhtml", "http://www.w3.org/2000/svg", "<?xml-stylesheet",
                                     "<!ENTITY", "<!ATTLIST"})
                all[int(w)].append(encoded(QLatin1StringView(mark), w));
        return all;
    }();
    return marks[int(width)];
}

// A namespace declared with a reference in its value ("&#104;ttp://..."): read plainly, no mark
// would show it.
bool declaresANamespaceByReference(QByteArrayView content, Width width)
{
    static const QRegularExpression declaration(QStringLiteral("^xmlns(:[^\\s=]*)?\\s*=\\s*([\"'])[^\"'<]*&"));
    const QByteArray xmlns = encoded(QLatin1StringView("xmlns"), width);
    // Beyond this many declarations the file is taken as one that hides a namespace: reading
    // each would let a crafted file hold the preview for long.
    int left = 10000;
    for (qsizetype at = content.indexOf(xmlns); at >= 0; at = content.indexOf(xmlns, at + 1)) {
        if (--left == 0 || read(content, at, 512, width).contains(declaration))
            return true;
    }
    return false;
}

}  // namespace

bool PageMarkup::isPage(QByteArrayView content)
{
    for (const Width width : widths) {
        if (beginsAPage(read(content, 0, 1024, width)))
            return true;
        for (const QByteArray& mark : xmlMarks(width))
            if (content.indexOf(mark) >= 0)
                return true;
        if (declaresANamespaceByReference(content, width))
            return true;
    }
    return false;
}

bool PageMarkup::isPageType(const QString& mediaType)
{
    const QString type = mediaType.section(u';', 0, 0).trimmed().toLower();
    if (type.isEmpty())
        return false;
    const QString subtype = type.section(u'/', 1);
    for (const char* word : {"html", "svg", "xsl"})
        if (subtype.contains(QLatin1StringView(word)))
            return true;
    // Aliases of the same types.
    const QMimeType known = QMimeDatabase().mimeTypeForName(type);
    if (!known.isValid())
        return false;
    for (const char* page : {"text/html", "application/xhtml+xml", "image/svg+xml", "application/xslt+xml"})
        if (known.inherits(QLatin1StringView(page)))
            return true;
    return false;
}

}  // namespace veltrona
