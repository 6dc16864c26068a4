#pragma once

#include <QList>
#include <QStringView>
#include <QTextCharFormat>

#include <memory>
#include <utility>

class QFont;
class QLineEdit;
class QTextDocument;
class QTextLayout;
class QTextOption;

namespace veltrona {

// Emoji drawn whole. Qt 6.4 picks a face for each character on its own: Inter has the digits, "#",
// "*" and a plain heart (U+2764), and neither Inter nor the colour emoji face has U+FE0F, which
// then comes from yet another face. So "1" U+FE0F U+20E3 drew as an Inter digit beside an empty
// key, U+2764 U+FE0F as Inter's black heart and a flag joined by U+200D as two pictures: each face
// shapes only its own piece, and the sequence that makes the one picture is never seen whole.
// Sequences that ask for emoji presentation are therefore drawn with the colour emoji face alone
// (no fallback at all), which sees the whole sequence and shapes it into its one picture; an
// invisible selector it has no glyph for is hidden by the shaper.
namespace EmojiText {

// Where `text` holds a sequence that asks for emoji presentation, as (start, length) in UTF-16
// units, in order: a character followed by U+FE0F, a keycap, a flag (two regional indicators, or a
// tag sequence), a skin tone, a character drawn as emoji by default, and any of these joined by
// U+200D. Only sequences the emoji face can draw; nothing when it is not installed.
QList<std::pair<qsizetype, qsizetype>> sequences(QStringView text);

// The format that draws one such sequence: the emoji face alone.
QTextCharFormat format();

// One line of `text` in `font` with its sequences in that format, for text drawn on its own; none
// when the text holds no such sequence (a static text in `font` draws it as well, and faster).
std::shared_ptr<QTextLayout> line(const QString& text, const QFont& font, const QTextOption& option);

// Gives each sequence of a document's text that format (for documents that do not change).
void mark(QTextDocument& document);

// Keeps the sequences of an editor's document in that format as it is written, without touching
// the text's own formats (what is typed after an emoji is text again).
void follow(QTextDocument& document);

// The same for a one-line field. QLineEdit takes formats only from an input method, so they are
// handed to it as an input method's formats that enter no text, again whenever its text changes.
void follow(QLineEdit& field);

}  // namespace EmojiText

}  // namespace veltrona
