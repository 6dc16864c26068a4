/*
 * Finds the stretches of a text that are to be drawn as emoji and puts the emoji face's format on
 * them. sequences() does the finding: a Reader walks the text by code point, readElement()
 * recognises one emoji at a time, and joined ones grow into one stretch. line(), mark() and the
 * two follow() functions then carry format() to a text layout, a document or a line edit. They
 * share one emoji face, looked up on first use; while it is invalid nothing is found and texts
 * keep their own fonts.
 */
#include "look/EmojiText.h"

#include "look/VeltronaFont.h"

#include <QCoreApplication>
#include <QFont>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRawFont>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <optional>

#include <unicode/uchar.h>

namespace veltrona::EmojiText {

namespace {

constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t emojiSelector = 0xFE0F;
constexpr char32_t textSelector = 0xFE0E;
constexpr char32_t keycap = 0x20E3;
constexpr char32_t cancelTag = 0xE007F;

// The 0 that peek() answers at the end of the text has none of the properties asked for here, so
// callers need no end check.
bool has(char32_t c, UProperty property)
{
    return u_hasBinaryProperty(UChar32(c), property);
}

bool isTag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007E;
}

bool isKeycapBase(char32_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*';
}

// The emoji face, to ask which characters it has; invalid when it is not installed. Kept for the
// program's whole life: a font let go after the application would reach into its freed font cache.
const QRawFont& emojiFace()
{
    // Looked up on the first call only: a family installed later goes unnoticed until the program
    // restarts.
    static const QRawFont* const face = [] {
        const QString family = VeltronaFont::emojiFamily();
        if (family.isEmpty())
            return new QRawFont();
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(font);
        // fromFont() may answer with a substitute face, whose characters would say nothing about
        // the emoji face; a differing family name turns it down.
        return new QRawFont(raw.familyName() == family ? raw : QRawFont());
    }();
    return *face;
}

// Reads code points one by one, a surrogate pair as one.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    qsizetype position() const { return at_; }
    // `ahead` counts code points, not UTF-16 units: on a flag, peek(1) steps over the two units of
    // the first indicator. Past the end it answers 0.
    char32_t peek(int ahead = 0) const
    {
        qsizetype k = at_;
        char32_t c = 0;
        for (int i = 0; i <= ahead; ++i) {
            if (k >= text_.size())
                return 0;
            const auto [code, length] = read(k);
            c = code;
            k += length;
        }
        return c;
    }
    // Reads without a bounds check, so it must not be called at the end; callers first match a
    // character or test atEnd().
    void next() { at_ += read(at_).second; }
    bool atEnd() const { return at_ >= text_.size(); }

private:
    // A surrogate without its partner comes back as itself with length 1, so a walk over broken
    // text still moves on.
    std::pair<char32_t, qsizetype> read(qsizetype k) const
    {
        const QChar c = text_[k];
        if (c.isHighSurrogate() && k + 1 < text_.size() && text_[k + 1].isLowSurrogate())
            return {QChar::surrogateToUcs4(c, text_[k + 1]), 2};
        return {c.unicode(), 1};
    }

    QStringView text_;
    qsizetype at_ = 0;
};

// One emoji of a sequence at the reader, read past; whether it asks for emoji presentation, none
// when there is no emoji there (the reader then stays).
std::optional<bool> readElement(Reader& reader, const QRawFont& face)
{
    const char32_t first = reader.peek();
    // Indicators are taken in pairs: of three in a row the first two make a flag and the third,
    // left alone, is no element.
    if (has(first, UCHAR_REGIONAL_INDICATOR)) {
        if (!has(reader.peek(1), UCHAR_REGIONAL_INDICATOR) || !face.supportsCharacter(uint(first)))
            return std::nullopt;
        reader.next();
        reader.next();
        return true;
    }
    // The selector is optional: "1" U+FE0F U+20E3 takes three units, "1" U+20E3 two. A digit
    // without the keycap stays ordinary text.
    if (isKeycapBase(first)) {
        const bool selector = reader.peek(1) == emojiSelector;
        if (reader.peek(selector ? 2 : 1) != keycap)
            return std::nullopt;
        reader.next();
        if (selector)
            reader.next();
        reader.next();
        return true;
    }
    if (!has(first, UCHAR_EXTENDED_PICTOGRAPHIC) || !face.supportsCharacter(uint(first)))
        return std::nullopt;
    reader.next();
    bool emoji = has(first, UCHAR_EMOJI_PRESENTATION);
    // An element drawn as text answers false, not none: it is read past, and a joiner after it can
    // still make the whole an emoji.
    if (reader.peek() == textSelector) {
        reader.next();
        return false;
    }
    if (reader.peek() == emojiSelector) {
        reader.next();
        emoji = true;
    }
    if (has(reader.peek(), UCHAR_EMOJI_MODIFIER)) {
        reader.next();
        emoji = true;
    }
    if (isTag(reader.peek())) {
        while (isTag(reader.peek()))
            reader.next();
        if (reader.peek() == cancelTag)
            reader.next();
        emoji = true;
    }
    return emoji;
}

// Without Q_OBJECT, findChild() cannot tell this class from another QSyntaxHighlighter, so the
// object name is what identifies it. The document is its parent and deletes it.
class Follower final : public QSyntaxHighlighter {
public:
    explicit Follower(QTextDocument* document) : QSyntaxHighlighter(document) { setObjectName(name); }

    static constexpr const char* name = "veltrona-emoji";

protected:
    void highlightBlock(const QString& text) override
    {
        for (const auto& [start, length] : sequences(text))
            setFormat(int(start), int(length), EmojiText::format());
    }
};

}  // namespace

// Each turn reads past at least one code point, so the stretches never overlap. For "a" U+2764
// U+FE0F, "a" is skipped and the result is (1, 2).
QList<std::pair<qsizetype, qsizetype>> sequences(QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    const QRawFont& face = emojiFace();
    if (!face.isValid())
        return found;
    Reader reader(text);
    while (!reader.atEnd()) {
        const qsizetype start = reader.position();
        std::optional<bool> emoji = readElement(reader, face);
        if (!emoji) {
            reader.next();
            continue;
        }
        // Joined emoji are one picture, whatever each would be alone.
        while (reader.peek() == zeroWidthJoiner) {
            // Tried on a copy: when no emoji follows the joiner, the reader stays before it, and
            // the joiner is left out of the stretch.
            Reader after = reader;
            after.next();
            if (!readElement(after, face))
                break;
            reader = after;
            emoji = true;
        }
        if (*emoji)
            found.push_back({start, reader.position() - start});
    }
    return found;
}

QTextCharFormat format()
{
    QTextCharFormat result;
    result.setFontFamilies(QStringList{VeltronaFont::emojiFamily()});
    result.setFontStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    // The face has one weight; a heavier one would only be a smeared copy of its pictures.
    result.setFontWeight(QFont::Normal);
    return result;
}

std::shared_ptr<QTextLayout> line(const QString& text, const QFont& font, const QTextOption& option)
{
    const QList<std::pair<qsizetype, qsizetype>> found = sequences(text);
    if (found.isEmpty())
        return nullptr;
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption noWrap = option;
    // The caller's other options, such as alignment, are kept; only wrapping is overruled, as a
    // single line is created below.
    noWrap.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(noWrap);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : found)
        formats.push_back({int(start), int(length), format()});
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

void mark(QTextDocument& document)
{
    // Offsets in the plain text serve as cursor positions because a block's end counts as one
    // character in both. Merging a format moves no text, so later offsets stay valid.
    const QList<std::pair<qsizetype, qsizetype>> found = sequences(document.toPlainText());
    if (found.isEmpty())
        return;
    QTextCursor cursor(&document);
    const QTextCharFormat emoji = format();
    for (const auto& [start, length] : found) {
        cursor.setPosition(int(start));
        cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(emoji);
    }
}

void follow(QTextDocument& document)
{
    // A second highlighter on the same document would repeat the work, so calling this again does
    // nothing.
    if (!document.findChild<Follower*>(QLatin1String(Follower::name), Qt::FindDirectChildrenOnly))
        new Follower(&document);
}

namespace {

// Hands the field the formats of its text's sequences; a field that never held one is left alone.
void markField(QLineEdit& field)
{
    static constexpr const char* marked = "veltronaEmojiMarked";
    const QList<std::pair<qsizetype, qsizetype>> found = sequences(field.text());
    // The property remembers that formats were handed over. When the last emoji is deleted, one
    // more event with an empty list clears them; after that the field is skipped again.
    if (found.isEmpty() && !field.property(marked).toBool())
        return;
    field.setProperty(marked, !found.isEmpty());
    // An input method's positions count from the cursor.
    const int cursor = field.cursorPosition();
    QList<QInputMethodEvent::Attribute> attributes;
    // With the cursor at 3, a sequence starting at 0 is sent as -3.
    for (const auto& [start, length] : found)
        attributes.push_back({QInputMethodEvent::TextFormat, int(start) - cursor, int(length), format()});
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(&field, &event);
}

}  // namespace

void follow(QLineEdit& field)
{
    // The field is also the connection's context, so the captured reference is not used after the
    // field is gone.
    QObject::connect(&field, &QLineEdit::textChanged, &field, [&field] { markField(field); });
    // Text already in the field sends no signal, so it is marked here.
    markField(field);
}

}  // namespace veltrona::EmojiText
