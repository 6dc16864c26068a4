/*
 * Parses a search text into a tree of nodes once and then tests messages against that tree. Parser
 * descends recursively: parseSequence() joins what parsePrimary() reads, and parsePrimary() calls
 * back into it for groups, passing the current field along. evaluate() walks the finished tree for
 * one message, sending label nodes to hasLabel() and comparing terms as runs of whole words. Text
 * is split by words() on both sides of that comparison, so the two always follow the same rules.
 */
#include "support/GmailQuery.h"

namespace veltrona::test {

// Children belong to And, Or and Not; Not holds exactly one, which evaluate() relies on. Label
// text is stored in lower case, Term text as typed, because words() lowers it later.
struct GmailQuery::Node {
    enum class Kind { And, Or, Not, Term, Label };
    Kind kind = Kind::And;
    QList<Node> children;
    QString field;  // Term: "" (anywhere), from, to, cc, bcc, subject; Label: in, is, label, has
    QString text;
};

namespace {

using Node = GmailQuery::Node;

// A name before a colon is an operator only if it is in one of these lists, so "12:30" stays an
// ordinary term.
const QStringList fieldOperators = {"from", "to", "cc", "bcc", "subject"};
const QStringList labelOperators = {"in", "is", "label", "has"};

QStringList words(const QString& text)
{
    QStringList result;
    QString current;
    for (QChar c : text) {
        if (c.isLetterOrNumber()) {
            current += c.toLower();
        } else if (!current.isEmpty()) {
            result.push_back(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        result.push_back(current);
    return result;
}

// The words must be adjacent and in order. An empty needle matches everything, so a term made only
// of punctuation, such as a lone "-", sets no condition.
bool containsRun(const QStringList& haystack, const QStringList& needle)
{
    if (needle.isEmpty())
        return true;
    for (qsizetype i = 0; i + needle.size() <= haystack.size(); ++i) {
        bool all = true;
        for (qsizetype j = 0; j < needle.size() && all; ++j)
            all = haystack[i + j] == needle[j];
        if (all)
            return true;
    }
    return false;
}

class Parser {
public:
    explicit Parser(const QString& text) : text_(text) {}

    Node parseAll()
    {
        Node node = parseSequence(QString(), QChar());
        return node;
    }

private:
    void skipBlanks()
    {
        while (position_ < text_.size() && text_[position_].isSpace())
            ++position_;
    }

    // Primaries up to `closing` (or the end), joined by AND unless "OR" stands between two.
    Node parseSequence(const QString& field, QChar closing)
    {
        Node all;
        all.kind = Node::Kind::And;
        bool pendingOr = false;
        for (;;) {
            skipBlanks();
            if (position_ >= text_.size())
                break;
            if (!closing.isNull() && text_[position_] == closing) {
                ++position_;
                break;
            }
            // Only upper-case "OR" followed by a blank, with something to its left, is the
            // operator; otherwise it is read as a word.
            if (text_.mid(position_, 3) == QLatin1String("OR ") && !all.children.isEmpty()) {
                position_ += 3;
                pendingOr = true;
                continue;
            }
            Node next = parsePrimary(field);
            if (pendingOr) {
                Node left = std::move(all.children.last());
                all.children.removeLast();
                Node either;
                either.kind = Node::Kind::Or;
                either.children = {std::move(left), std::move(next)};
                all.children.push_back(std::move(either));
                pendingOr = false;
            } else {
                all.children.push_back(std::move(next));
            }
        }
        return all;
    }

    Node parsePrimary(const QString& field)
    {
        const QChar c = text_[position_];
        if (c == u'-' && position_ + 1 < text_.size() && !text_[position_ + 1].isSpace()) {
            ++position_;
            Node negation;
            negation.kind = Node::Kind::Not;
            // The minus covers one primary, which may be a whole group: "-(a b)" negates the two
            // together.
            negation.children.push_back(parsePrimary(field));
            return negation;
        }
        if (c == u'(') {
            ++position_;
            return parseSequence(field, u')');
        }
        if (c == u'{') {
            ++position_;
            // The alternatives are read like an AND sequence and only the kind is changed
            // afterwards.
            Node group = parseSequence(field, u'}');
            group.kind = Node::Kind::Or;
            return group;
        }
        if (c == u'"')
            return term(field, readPhrase());
        QString word = readWord();
        const qsizetype colon = word.indexOf(u':');
        // Operators are recognised only outside a field group. In "from:(to:x)" the inner "to:x"
        // is a term searched in the sender.
        if (colon > 0 && field.isEmpty()) {
            const QString name = word.left(colon).toLower();
            const QString value = word.mid(colon + 1);
            if (labelOperators.contains(name) && !value.isEmpty()) {
                Node label;
                label.kind = Node::Kind::Label;
                label.field = name;
                label.text = value.toLower();
                return label;
            }
            if (fieldOperators.contains(name)) {
                // readWord() stops at the bracket, so "subject:(a b)" arrives here with an empty
                // value and the group is read with "subject" as the field of its terms.
                if (value.isEmpty() && position_ < text_.size() && text_[position_] == u'(') {
                    ++position_;
                    return parseSequence(name, u')');
                }
                if (value.isEmpty() && position_ < text_.size() && text_[position_] == u'"')
                    return term(name, readPhrase());
                return term(name, value);
            }
        }
        return term(field, word);
    }

    // Expects the position on the opening quote. A backslash takes the next character literally,
    // and an unclosed phrase runs to the end of the text.
    QString readPhrase()
    {
        ++position_;  // opening quote
        QString phrase;
        while (position_ < text_.size() && text_[position_] != u'"') {
            if (text_[position_] == u'\\' && position_ + 1 < text_.size())
                ++position_;
            phrase += text_[position_++];
        }
        if (position_ < text_.size())
            ++position_;
        return phrase;
    }

    QString readWord()
    {
        QString word;
        while (position_ < text_.size()) {
            const QChar c = text_[position_];
            if (c.isSpace() || c == u'(' || c == u')' || c == u'{' || c == u'}' || c == u'"')
                break;
            word += c;
            ++position_;
            if (c == u':' && position_ < text_.size() && (text_[position_] == u'(' || text_[position_] == u'"'))
                break;
        }
        // The position has to move even when nothing was read, or parseSequence() would loop
        // forever on the same character.
        if (word.isEmpty())
            ++position_;  // a stray closing bracket: skip it
        return word;
    }

    static Node term(const QString& field, const QString& text)
    {
        Node node;
        node.kind = Node::Kind::Term;
        node.field = field;
        node.text = text;
        return node;
    }

    // Held by reference, so the string must outlive the parser.
    const QString& text_;
    qsizetype position_ = 0;
};

// `value` arrives in lower case from the parser, while the system labels are compared in their
// exact upper-case form. Unknown values of "in", "is" and "has" match no message.
bool hasLabel(const SearchableMessage& message, const QString& operation, const QString& value)
{
    const auto has = [&](const char* label) { return message.labels.contains(QLatin1String(label)); };
    if (operation == QLatin1String("in")) {
        if (value == QLatin1String("inbox"))
            return has("INBOX");
        if (value == QLatin1String("sent"))
            return has("SENT");
        if (value == QLatin1String("drafts") || value == QLatin1String("draft"))
            return has("DRAFT");
        if (value == QLatin1String("trash"))
            return has("TRASH");
        if (value == QLatin1String("spam"))
            return has("SPAM");
        if (value == QLatin1String("anywhere"))
            return true;
        // Archived means carrying none of these four labels, so a message labelled only SENT
        // counts too.
        if (value == QLatin1String("archive"))
            return !has("INBOX") && !has("DRAFT") && !has("TRASH") && !has("SPAM");
        return false;
    }
    if (operation == QLatin1String("is")) {
        if (value == QLatin1String("unread"))
            return has("UNREAD");
        if (value == QLatin1String("read"))
            return !has("UNREAD");
        if (value == QLatin1String("starred"))
            return has("STARRED");
        return false;
    }
    if (operation == QLatin1String("has"))
        return value == QLatin1String("attachment") && !message.filenames.isEmpty();
    for (const auto& label : message.labels)
        if (label.toLower() == value)
            return true;
    return false;
}

bool evaluate(const Node& node, const SearchableMessage& message)
{
    switch (node.kind) {
    case Node::Kind::And:
        for (const auto& child : node.children)
            if (!evaluate(child, message))
                return false;
        return true;
    case Node::Kind::Or:
        for (const auto& child : node.children)
            if (evaluate(child, message))
                return true;
        // An empty "{}" matches everything, like an empty group in parentheses, instead of ruling
        // out every message.
        return node.children.isEmpty();
    case Node::Kind::Not:
        return !evaluate(node.children.first(), message);
    case Node::Kind::Label:
        return hasLabel(message, node.field, node.text);
    case Node::Kind::Term:
        break;
    }
    const QStringList needle = words(node.text);
    const auto in = [&](const QString& text) { return containsRun(words(text), needle); };
    if (node.field == QLatin1String("from"))
        return in(message.from);
    if (node.field == QLatin1String("to"))
        return in(message.to);
    if (node.field == QLatin1String("cc"))
        return in(message.cc);
    if (node.field == QLatin1String("bcc"))
        return in(message.bcc);
    if (node.field == QLatin1String("subject"))
        return in(message.subject);
    // A term without a field tries each text separately, so a phrase cannot start in the subject
    // and end in the body. Bcc is searched only through "bcc:".
    return in(message.from) || in(message.to) || in(message.cc) || in(message.subject) || in(message.body)
        || in(message.filenames.join(u' '));
}

// Only the "in" operator counts; "label:trash" does not.
bool reaches(const Node& node)
{
    if (node.kind == Node::Kind::Label && node.field == QLatin1String("in"))
        return node.text == QLatin1String("trash") || node.text == QLatin1String("spam") || node.text == QLatin1String("anywhere");
    for (const auto& child : node.children)
        if (reaches(child))
            return true;
    return false;
}

}  // namespace

GmailQuery::GmailQuery(const QString& text) : root_(std::make_unique<Node>(Parser(text).parseAll())) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Node to
// delete it, and the header only declares that type.
GmailQuery::~GmailQuery() = default;
GmailQuery::GmailQuery(GmailQuery&&) noexcept = default;
GmailQuery& GmailQuery::operator=(GmailQuery&&) noexcept = default;

// A moved-from query has no tree left and must not be asked until it is assigned again.
bool GmailQuery::matches(const SearchableMessage& message) const
{
    return evaluate(*root_, message);
}

// matches() does not leave out spam or trash by itself; a caller that wants that has to combine it
// with this answer.
bool GmailQuery::reachesSpamOrTrash() const
{
    return reaches(*root_);
}

}  // namespace veltrona::test
