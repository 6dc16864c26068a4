/*
 * Rebuilds a sanitised letter as one HTML document, parses it with libxml2 and walks the tree once
 * to produce plain text and link ranges. `of` collects the classes hidden by the style sheets
 * before the walk, because `hidden` consults that set at each element. The walk does not write
 * separators when it meets them: it only notes a pending break or space, and `appendText` writes
 * it just before the next character. That keeps separators from piling up, and from appearing at
 * the start or end of the text.
 */
#include "model/MailReadableText.h"

#include "model/HtmlDocument.h"

#include <QRegularExpression>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <variant>

namespace veltrona {

namespace {

QString nameOf(const xmlNode* node)
{
    return node->name ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower() : QString();
}

// An attribute written without a value gives an empty string, while an absent one gives nullopt;
// `hidden` and the "href" test depend on that difference. The string libxml2 returns is a fresh
// allocation, so it is freed here once copied.
std::optional<QString> attribute(const xmlNode* node, const char* name)
{
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (!attribute->name || qstricmp(reinterpret_cast<const char*>(attribute->name), name) != 0)
            continue;
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        const QString text = value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
        xmlFree(value);
        return text;
    }
    return std::nullopt;
}

// Table cells are absent on purpose of this set: `walk` parts them with a space, so a row stays on
// one line.
const QSet<QString>& blocks()
{
    static const QSet<QString> names{"address", "article", "aside", "blockquote", "center", "dd", "div", "dl", "dt",
                                     "figcaption", "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header",
                                     "hr", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tbody",
                                     "tfoot", "thead", "tr", "ul", "caption"};
    return names;
}

const QSet<QString>& unread()
{
    static const QSet<QString> names{"head", "script", "style", "template", "title", "noscript"};
    return names;
}

// The last `display` a list of declarations gives, lower case, without "!important"; none if none.
std::optional<QString> displayOf(const QString& declarations)
{
    // Overwritten at each match, so "display:block; display:none !important" gives "none".
    std::optional<QString> display;
    for (const QString& declaration : declarations.split(QLatin1Char(';'))) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0 || declaration.left(colon).trimmed().compare(QLatin1String("display"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = declaration.mid(colon + 1).trimmed().toLower();
        value.remove(QLatin1String("!important"));
        display = value.trimmed();
    }
    return display;
}

// The sheet's rules at its top level, as (selectors, declarations). Rules inside an at-rule
// (@media, @supports) hold only under its condition and are left out.
QList<std::pair<QString, QString>> topLevelRules(const QString& sheet)
{
    QList<std::pair<QString, QString>> rules;
    qsizetype start = 0;
    qsizetype open = -1;
    int depth = 0;
    for (qsizetype i = 0; i < sheet.size(); ++i) {
        if (sheet[i] == QLatin1Char('{')) {
            // Only the outermost brace sets `open`; inner ones just raise the depth, so an at-rule
            // with its nested rules is taken as a single block. A rule is recorded at its closing
            // brace, so an unclosed block yields nothing.
            if (depth++ == 0)
                open = i;
        } else if (sheet[i] == QLatin1Char('}') && depth > 0 && --depth == 0) {
            QString selectors = sheet.mid(start, open - start);
            // Past a statement before it ("@import …;").
            selectors = selectors.mid(selectors.lastIndexOf(QLatin1Char(';')) + 1).trimmed();
            const QString declarations = sheet.mid(open + 1, i - open - 1);
            // For "@import url(x); .a{display:none}" the cut at the semicolon leaves ".a", which
            // is kept; "@media print{.a{display:none}}" starts with "@" and is dropped.
            if (!selectors.startsWith(QLatin1Char('@')) && !declarations.contains(QLatin1Char('{')))
                rules.append({selectors, declarations});
            start = i + 1;
        }
    }
    return rules;
}

// The classes the letter's style sheets hide outright (".preheader { display: none }"): the
// plain one-class selectors only, which is how letters hide their preview lines.
QSet<QString> hiddenClasses(const xmlNode* node)
{
    QSet<QString> classes;
    // Anchored at both ends: in ".a, p.b, .c .d" only "a" is taken, since the other selectors hide
    // an element under further conditions.
    static const QRegularExpression oneClass(QStringLiteral("^\\.([A-Za-z0-9_-]+)$"));
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (nameOf(node) == QLatin1String("style")) {
            xmlChar* content = xmlNodeGetContent(node);
            const QString sheet = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
            xmlFree(content);
            for (const auto& [selectors, declarations] : topLevelRules(sheet)) {
                // A rule without any `display` gives nullopt, which also differs from "none" and
                // is passed over.
                if (displayOf(declarations) != QLatin1String("none"))
                    continue;
                for (const QString& selector : selectors.split(QLatin1Char(',')))
                    if (const QRegularExpressionMatch name = oneClass.match(selector.trimmed()); name.hasMatch())
                        classes.insert(name.captured(1));
            }
            continue;
        }
        // Style elements may sit at any depth, so each other element is searched through its
        // children; a null child list gives an empty set.
        classes.unite(hiddenClasses(node->children));
    }
    return classes;
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Holds the output and the pending state that one walk shares across its recursion.
// `hiddenClasses` must be filled before `walk` is called, and an instance serves one letter, as
// nothing resets it.
class Reader {
public:
    MailReadableText result;
    QSet<QString> hiddenClasses;

    // Takes the first of a list of siblings and handles them in document order, recursing into
    // children; null ends it at once.
    void walk(const xmlNode* node)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content)
                    appendText(QString::fromUtf8(reinterpret_cast<const char*>(node->content)));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE)
                continue;
            const QString name = nameOf(node);
            // Skipping here leaves out the whole subtree, and comes before the "br" and "img"
            // cases so that hidden ones add nothing either.
            if (unread().contains(name) || hidden(node))
                continue;
            if (name == QLatin1String("br")) {
                lineBreak();
                continue;
            }
            if (name == QLatin1String("img")) {
                appendText(attribute(node, "alt").value_or(QString()));
                continue;
            }
            const bool block = blocks().contains(name);
            if (block)
                lineBreak();
            // "<td>A</td><td>B</td>" reads "A B". For the first cell of a later row the break is
            // pending too, and it wins over the space.
            if ((name == QLatin1String("td") || name == QLatin1String("th")) && !result.text.isEmpty())
                space_ = true;
            const bool link = name == QLatin1String("a") && attribute(node, "href").has_value();
            const bool wasPre = pre_;
            // Inherited by everything inside a "pre" and restored after the children, so a nested
            // "pre" does not end the outer one's state.
            pre_ = pre_ || name == QLatin1String("pre");
            if (link) {
                // `appendText` replaces -1 with the position of the first character written. For
                // "See " followed by a link "here", the range is 4 to 8. A link that writes no
                // text keeps -1 and is not listed.
                linkStart_ = -1;
                walk(node->children);
                if (linkStart_ >= 0)
                    result.links.append({linkStart_, int(result.text.size()), *attribute(node, "href")});
                linkStart_ = -2;
            } else {
                walk(node->children);
            }
            pre_ = wasPre;
            if (block)
                lineBreak();
        }
    }

private:
    // Not drawn, so not read: hidden by its attributes, its own style or a class the letter hides.
    bool hidden(const xmlNode* node) const
    {
        // Presence alone counts, whatever the value.
        if (attribute(node, "hidden"))
            return true;
        if (attribute(node, "aria-hidden").value_or(QString()).trimmed().toLower() == QLatin1String("true"))
            return true;
        if (displayOf(attribute(node, "style").value_or(QString())) == QLatin1String("none"))
            return true;
        if (hiddenClasses.isEmpty())
            return false;
        // `simplified` turns tabs and line ends into single spaces, so splitting on a space finds
        // each class name.
        const QString classes = attribute(node, "class").value_or(QString()).simplified();
        for (const QString& name : classes.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (hiddenClasses.contains(name))
                return true;
        return false;
    }

    // Asks for a new line without writing it. Closing one block and opening the next therefore
    // gives one newline, and a space pending before the break is dropped.
    void lineBreak()
    {
        if (!result.text.isEmpty())
            break_ = true;
        space_ = false;
    }

    void appendText(const QString& text)
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n') && pre_) {
                lineBreak();
                continue;
            }
            // The no-break space is written as a character of its own rather than folded. Inside
            // "pre" spaces and tabs are kept as they are.
            if (c.isSpace() && c != QChar(0x00A0) && !pre_) {
                space_ = !result.text.isEmpty();
                continue;
            }
            if (break_) {
                result.text += QLatin1Char('\n');
            } else if (space_) {
                result.text += QLatin1Char(' ');
            }
            break_ = space_ = false;
            // Comes after the separator is written, so the space or newline before a link stays
            // outside its range. Positions count UTF-16 units, as QString does.
            if (linkStart_ == -1)
                linkStart_ = int(result.text.size());
            result.text += c;
        }
    }

    bool break_ = false;
    bool space_ = false;
    bool pre_ = false;
    int linkStart_ = -2;  // -2 outside a link, -1 in a link before its first character
};

}  // namespace

MailReadableText MailReadableText::of(const MailHTML& mail)
{
    // The sanitised pieces again as one body, each image by its alternative text.
    // The head's style sheets come along for the classes they hide; the head itself is not read.
    QByteArray body = "<html><head>" + mail.headStyles.toUtf8() + "</head><body>";
    // The alternative text is escaped because a quote in it would otherwise end the "alt"
    // attribute; markup is already HTML and goes in unchanged.
    for (const MailHTML::Piece& piece : mail.pieces) {
        if (const auto* markup = std::get_if<MailHTML::Markup>(&piece))
            body += markup->html;
        else if (const auto* image = std::get_if<MailHTML::Image>(&piece))
            body += "<img alt=\"" + escaped(image->attributes.alt).toUtf8() + "\">";
    }
    body += "</body></html>";
    const HtmlDocument document = parseHtmlDocument(body);
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        return {};
    Reader reader;
    reader.hiddenClasses = hiddenClasses(root->children);
    // Starts at the head and body elements: `hiddenClasses` descends into the head, whereas this
    // walk skips it by name.
    reader.walk(root->children);
    return reader.result;
}

}  // namespace veltrona
