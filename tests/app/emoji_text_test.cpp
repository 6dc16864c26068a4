// Emoji sequences drawn as one picture of the colour emoji face, through the functions that make
// the drawn text: the rows, the letter's heading, plain-text letters and the composer.
#include "compose/ComposeMessageStyle.h"
#include "letters/LetterBodyViews.h"
#include "list/MailboxRow.h"
#include "look/EmojiText.h"
#include "look/VeltronaFont.h"
#include "look/WrappingLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

// What a line draws: the glyphs of the emoji face, and the glyphs of every other face.
struct Drawn {
    int emoji = 0;
    int other = 0;
    bool blank = false;  // a glyph the face does not have (drawn as an empty box)
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

std::ostream& operator<<(std::ostream& out, const Drawn& drawn)
{
    return out << "{emoji " << drawn.emoji << ", other " << drawn.other << (drawn.blank ? ", blank" : "") << "}";
}

Drawn drawn(const QList<QGlyphRun>& runs)
{
    Drawn result;
    for (const QGlyphRun& run : runs) {
        const bool emoji = run.rawFont().familyName() == VeltronaFont::emojiFamily();
        for (const quint32 glyph : run.glyphIndexes()) {
            (emoji ? result.emoji : result.other) += 1;
            result.blank = result.blank || glyph == 0;
        }
    }
    return result;
}

// The glyph runs of a document's first block, laid out now (the document does it when drawn).
QList<QGlyphRun> firstBlockRuns(QTextDocument& document)
{
    document.setTextWidth(1000);
    (void)document.documentLayout()->blockBoundingRect(document.firstBlock());
    // A block's layout has no text of its own to measure the default range by.
    return document.firstBlock().layout()->glyphRuns(0, document.firstBlock().length());
}

// Sequences that ask for emoji presentation, each drawn between "a" and "b".
const QString sequences[] = {
    "#\uFE0F\u20E3",                     // keycap number sign
    "1\uFE0F\u20E3",                     // keycap one
    "2\u20E3",                           // keycap two, without the selector
    "\u2764\uFE0F",                      // red heart (Inter has a plain heart)
    "\u263A\uFE0F",                      // smiling face
    "\U0001F3F3\uFE0F\u200D\U0001F308",  // rainbow flag
    "\U0001F1EB\U0001F1F7",              // flag of France
    "\U0001F44D\U0001F3FD",              // thumbs up, medium skin tone
    "\U0001F469\u200D\U0001F4BB",        // woman technologist
    "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",  // flag of Scotland
    "\U0001F600",                        // grinning face
};

class EmojiText : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (VeltronaFont::emojiFamily().isEmpty())
            GTEST_SKIP() << "the colour emoji face is not installed";
    }
};

}  // namespace

TEST_F(EmojiText, FindsSequencesThatAskForEmoji)
{
    const struct {
        QString text;
        Ranges found;
    } cases[] = {
        {"Score 1\uFE0F\u20E3 - 2\uFE0F\u20E3", {{6, 3}, {12, 3}}},
        {"#\u20E3*\uFE0F\u20E3", {{0, 2}, {2, 3}}},
        {"Merci \u2764\uFE0F !", {{6, 2}}},
        {"\U0001F3F3\uFE0F\u200D\U0001F308 fiert\u00E9", {{0, 6}}},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", {{0, 8}}},
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {{0, 4}, {4, 4}}},
        {"\U0001F44D\U0001F3FD\U0001F600", {{0, 4}, {4, 2}}},
        {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F.", {{0, 14}}},
        // Text presentation: characters that are text unless asked otherwise, and asked so.
        {"Note 1, #2, 3*4 \u00A9 2024 \u2122", {}},
        {"J'\u2764 Paris", {}},
        {"\u2764\uFE0E et \U0001F600\uFE0E", {}},
        // Not sequences: a lone regional indicator, joiners between letters, a selector alone.
        {"\U0001F1EB seul", {}},
        {"a\u200Db \u0915\u094D\u200D\u0937", {}},
        {"\uFE0F\u20E3", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(veltrona::EmojiText::sequences(c.text), c.found) << c.text.toStdString();
}

// Each sequence is one picture of the emoji face wherever mail text is drawn; the letters around
// it stay in the text face.
TEST_F(EmojiText, SequencesDrawAsOnePicture)
{
    const Drawn whole{1, 2, false};
    for (const QString& sequence : sequences) {
        const QString text = "a" + sequence + "b";
        SCOPED_TRACE(text.toStdString());

        MailboxRowData data;
        data.id = QStringLiteral("row");
        data.correspondent = text;
        data.subject = text;
        data.unread = true;
        const MailboxRow::Texts texts = MailboxRow::layOut(data, QString(), 900, MailboxRow::Geometry{});
        ASSERT_TRUE(texts.subjectLine && texts.correspondentLine);
        EXPECT_EQ(drawn(texts.subjectLine->glyphRuns()), whole) << "row subject";
        EXPECT_EQ(drawn(texts.correspondentLine->glyphRuns()), whole) << "row correspondent";

        WrappingLabel heading;
        heading.setFont(VeltronaFont::sectionTitle());
        heading.setText(text);
        EXPECT_EQ(drawn(firstBlockRuns(*heading.document())), whole) << "heading";

        PlainLetterText letter(MailWebLink::linkedText(text), UrlOpener{});
        EXPECT_EQ(drawn(firstBlockRuns(*letter.document())), whole) << "letter";

        // Written into the composer as it is typed, the text after the emoji staying text.
        QPlainTextEdit editor;
        ComposeMessageStyle{}.apply(editor);
        editor.insertPlainText(QStringLiteral("a") + sequence);
        editor.insertPlainText(QStringLiteral("b"));
        EXPECT_EQ(drawn(firstBlockRuns(*editor.document())), whole) << "composer";
        EXPECT_EQ(editor.toPlainText(), text);
    }
}

// A subject without emoji keeps its one static text; the composer's marks are not edits.
TEST_F(EmojiText, PlainTextStaysAsItWas)
{
    MailboxRowData data;
    data.id = QStringLiteral("row");
    data.correspondent = QStringLiteral("Alice 1, 2, 3");
    data.subject = QStringLiteral("Facture \u2764 #4");
    const MailboxRow::Texts texts = MailboxRow::layOut(data, QString(), 900, MailboxRow::Geometry{});
    EXPECT_FALSE(texts.subjectLine);
    EXPECT_FALSE(texts.correspondentLine);

    QPlainTextEdit editor;
    ComposeMessageStyle{}.apply(editor);
    int changes = 0;
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] { ++changes; });
    editor.insertPlainText(QStringLiteral("Bravo \U0001F1EB\U0001F1F7"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(editor.document()->isUndoAvailable());
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QString());
}

// A one-line field (the composer's subject) draws the red heart of the emoji face, not the text
// face's plain one, as it is set and as it is typed; the marks enter no text.
TEST_F(EmojiText, OneLineFieldsDrawEmojiInColour)
{
    // Strongly coloured pixels: the text face draws in the field's one ink.
    const auto colouredPixels = [](QWidget& widget) {
        const QImage image = widget.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).hsvSaturationF() > 0.6 ? 1 : 0;
        return count;
    };
    QLineEdit field;
    field.setFont(VeltronaFont::sectionTitle());
    field.resize(300, 40);
    veltrona::EmojiText::follow(field);
    field.setText(QStringLiteral("Merci"));
    EXPECT_EQ(colouredPixels(field), 0);
    field.setText(QStringLiteral("Merci \u2764\uFE0F"));
    EXPECT_GT(colouredPixels(field), 20);

    // Typed, it edits as a field without marks does.
    QLineEdit plain;
    for (QLineEdit* each : {&field, &plain}) {
        each->clear();
        QTest::keyClicks(each, QStringLiteral("Bravo "));
        each->insert(QStringLiteral("\u2764\uFE0F"));
        QTest::keyClicks(each, QStringLiteral(" !"));
        QTest::keyClick(each, Qt::Key_Left);
        QTest::keyClick(each, Qt::Key_Backspace);
    }
    EXPECT_EQ(field.text(), QStringLiteral("Bravo \u2764\uFE0F!"));
    EXPECT_EQ(field.cursorPosition(), plain.cursorPosition());
    EXPECT_GT(colouredPixels(field), 20);
    field.undo();
    plain.undo();
    EXPECT_EQ(field.text(), plain.text());
}
