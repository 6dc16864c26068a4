/*
 * Turns the HTML of a mail into a reduced form and writes that form back as a complete page. make
 * rewrites the bytes the way browsers read them, parses them, collects the head's style sheets and
 * the attributes of html and body, and lets BodyWalker cut the body into markup and image pieces.
 * inlineIDs names the embedded images those pieces refer to; documentUTF8 looks them up in
 * inlineImages and joins everything under a fixed head. Markup pieces are stored escaped, whereas
 * image sources and alt texts stay plain until the page is written.
 */
#include "model/HeaderText.h"
#include "model/MailHTML.h"
#include "model/MailHTMLRules.h"
#include "model/HtmlDocument.h"
#include "model/MailCharset.h"
#include "model/MailWebLink.h"

#include <QByteArray>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrona {

using namespace mailhtml;

namespace {

// Turns the parsed body into pieces: escaped text and allowed tags as markup (adjacent markup
// is kept as one piece), images as image pieces. Iterative, so deep nesting cannot exhaust the
// stack.
class BodyWalker {
public:
    explicit BodyWalker(QList<MailHTML::Piece>& pieces, std::size_t sizeHint) : pieces_(pieces)
    {
        // The hint is only a starting capacity; the cap keeps a huge mail from reserving its full
        // size for a buffer that flush empties at each image.
        markup_.reserve(std::min<std::size_t>(sizeHint, 64 * 1024));
    }

    // Returns whether any piece was produced.
    bool walk(xmlNode* first)
    {
        if (!first)
            return false;
        // The parent marks the end of the climb. It was never entered, so it must not reach leave,
        // which would pop an entry nobody pushed.
        xmlNode* const top = first->parent;
        xmlNode* node = first;
        while (node) {
            // Each element gets one enter and, after its children, one leave. For "<b>x</b>y" the
            // walk enters b and x, finds no sibling after x, climbs to b and writes "</b>", then
            // goes on to y.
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
        // Pushed before the kind is known, because leave pops for every element, discarded ones
        // included. A null entry means that no end tag is written.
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
            // Setting bit 0x20 lowers an ASCII letter, so "A" and "a" both match; the terminator
            // check keeps out longer names such as "abbr".
            const bool anchor = (node->name[0] | 0x20) == 'a' && node->name[1] == '\0';
            openTag(node, anchor);
            // Only the pointer is kept. The name belongs to the parsed document, which must live
            // until the walk ends.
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
        // Attributes are not copied over wholesale: the tag gets what this helper writes and, on
        // an anchor, an accepted href.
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
        // The attribute is written on trial and cut back to this point when the link is refused.
        // The anchor then stays without an href and its text still shows.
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
        // The quick check could not settle the link, so MailWebLink decides. Its result goes right
        // behind the opening quote, which requires appendPlainLink to have left nothing in the
        // buffer in this case.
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
        // An image without a usable source is dropped together with its alt text. Since flush has
        // not run yet, the markup on both sides stays one piece.
        if (!kind)
            return;
        MailHTML::ImageAttributes attributes{attributeText(node, "alt").value_or(QString()), presentationAttributes(node)};
        // Pending markup goes first to keep document order. A piece need not be balanced by
        // itself: "<b>x", an image and "y</b>" is a normal sequence.
        flush();
        pieces_.append(MailHTML::Image{std::move(*kind), std::move(attributes)});
        produced_ = true;
    }

    void flush()
    {
        // Without this check, two images in a row would get an empty markup piece between them.
        if (markup_.empty())
            return;
        pieces_.append(MailHTML::Markup{QByteArray(markup_.data(), qsizetype(markup_.size()))});
        markup_.clear();
    }

    QList<MailHTML::Piece>& pieces_;
    std::string markup_;
    std::vector<const xmlChar*> closers_;  // per open element: the name to close, or none
    // White-space text counts as well. make gives up on a message when this is still false after
    // the walk.
    bool produced_ = false;
};

bool named(const xmlNode* node, std::string_view name)
{
    const xmlChar* raw = node->name;
    if (!raw)
        return false;
    // The name to compare with must be lower case. A shorter node name already fails at its
    // terminator, so nothing behind it is read; the last line rejects a longer one.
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

// Begins with the ">" of the html tag, which pageStart leaves open for the message's own
// attributes; bodyStart is left open in the same way. ":where" gives these defaults zero
// specificity, so the message's own rules override them, while the "!important" heights win over
// its normal declarations. The policy admits images from data: and https: only and rules out
// scripts.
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

// The view does not own the bytes, so the array must outlive it.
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
        // For "<style>a</style>" with k = 0, after is 6, where the ">" fits, and the result is 8,
        // the start of "</style". "<styles>" fails at the delimiter. Without an end tag the
        // content runs to the end of the text.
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
    // Only four letters are compared, so "</bodyx>" is a hit too. That merely costs browserReading
    // a full pass, which then leaves the tag alone.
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
    // Both names have four letters, so the byte after them is at k + 6. For "</html >x" with k = 0
    // the result is 8, just past the ">".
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
    // Each rewrite below needs one of these three signs. Without them the caller keeps its own
    // bytes and no copy is made.
    const std::string_view text = viewOf(html);
    if (text.find("&#") == std::string_view::npos && text.find("<!") == std::string_view::npos
        && !closesBodyOrPage(text))
        return std::nullopt;
    // Lowering changes ASCII letters only and keeps the length, so an offset found in one text
    // holds in the other.
    const QByteArray loweredBytes = html.toLower();
    const std::string_view lowered = viewOf(loweredBytes);
    QByteArray out;
    out.reserve(html.size());
    // Input before this offset is either in out already or dropped on purpose. An edit appends the
    // run from here to k and moves the offset past the replaced part; passages that are merely
    // skipped move k alone and go out with the next run. As the loop adds one, each branch leaves
    // k on the last byte it consumed.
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
                // An unclosed comment reaches to the end, so scanning stops and the tail is copied
                // unchanged after the loop.
                if (close == std::string_view::npos)
                    break;
                k = close + 2;
            }
            continue;
        }
        if (text[k] == '<') {
            // Has to come before the "<!" test, which would otherwise cut "<![CDATA[" out of a
            // style sheet.
            if (const std::size_t end = rawTextEnd(lowered, k); end != std::string_view::npos) {
                k = end - 1;
                continue;
            }
        }
        // The construct is dropped, not turned into a comment: "a<![endif]>b" becomes "ab".
        // Without a ">" the rest of the text goes with it.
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
            // Clamped at each digit so that a long number cannot wrap round: 4294967424 is 2^32 +
            // 128 and would read as 128 in 32 bits. The cap lies one past the last Unicode code
            // point, well outside the range tested next.
            value = std::min(value * (hex ? 16u : 10u) + unsigned(digit), 0x110000u);
        }
        if (m == digitsStart || value < 0x80 || value > 0x9F)
            continue;
        // The semicolon is optional. "&#x93;" gives 147, so windows1252High is asked for index 19,
        // the left double quotation mark.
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
    // The nodes used below belong to this document. What goes into the result is copied, so it can
    // outlive the tree.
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
    // Only direct children of the root are looked at, and a later body would replace an earlier
    // one. Style sheets of the head are joined in order; those inside the body keep their place
    // through BodyWalker.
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
    // An eighth is added as room for escaping: 8000 bytes of input give a hint of 9000.
    BodyWalker walker(result.pieces, std::size_t(utf8.size()) + std::size_t(utf8.size()) / 8);
    if (!walker.walk(body->children))
        return std::nullopt;
    return result;
}

QSet<QString> MailHTML::inlineIDs() const
{
    // A set, so an image shown twice is listed once. These ids are the keys that documentUTF8
    // looks up in inlineImages.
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
    // Everything appended further down has its term here or in the loop; the lone 1 is the ">"
    // after the body attributes. A change to the output needs the same change here, or the
    // assertion at the end fails in debug builds.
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
            // An inline image that is not in the map leaves source null, and its alt text takes
            // its place on the page.
            const auto found = inlineImages.constFind(std::get<InlineSource>(image.source).contentID);
            if (found != inlineImages.constEnd())
                source = &found->dataURL;
        }
        ImageText text{source != nullptr, source ? source->toUtf8() : QByteArray(), image.attributes.alt.toUtf8(), {}};
        size += qsizetype(escapedSize(viewOf(text.alt)));
        if (text.shown) {
            text.presentation = image.attributes.presentation.toUtf8();
            // The two single bytes are the quote that closes the alt text and the ">" of the tag.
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
    // There is one entry per image piece, in piece order, so the iterator must advance for each
    // image, shown or not.
    auto image = images.cbegin();
    for (const Piece& piece : pieces) {
        if (const auto* markup = std::get_if<Markup>(&piece)) {
            // Written as it stands: BodyWalker has escaped it, and a second pass would show the
            // entities as text.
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

}  // namespace veltrona
