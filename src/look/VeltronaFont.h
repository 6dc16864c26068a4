#pragma once

#include <QFont>
#include <QList>
#include <QStringView>

#include <utility>

class QTextDocument;

namespace veltrona {

// How a face grows or shrinks with the desktop's text size. Every scaled style follows the
// desktop's default font in the same proportion; `fixed` keeps its size.
enum class TextStyle { body, callout, title2, caption, fixed };

// The window's typefaces. Views take their fonts from here and never name a face themselves.
// Inter stands for the design's faces (Regular, Medium, Semibold); the system sans takes over when
// it is missing. Sizes are the design's points, drawn as device-independent pixels at the
// desktop's default text size.
namespace VeltronaFont {

QFont body();
QFont messageBody();
QFont fieldLabel();
QFont recipientLabel();
// Dates in lists and the reading pane. The design asks for digits of equal width; Qt 6.4 cannot
// switch on Inter's tabular figures, so its digits stay proportional here.
QFont date();
QFont navigation();
QFont sectionTitle();
QFont caption();
QFont rowIcon();

// A face by the design's name ("SFProText-Regular", "SFProText-Medium", "SFProText-Semibold"; any
// other name gives the regular weight) at `points`, scaled like `scalesLike`.
QFont face(const char* psName, qreal points, TextStyle scalesLike);

// The colour emoji face the window draws emoji with, right after the text face; empty when it
// is not installed.
QString emojiFamily();

// Inter's contextual alternates draw "->", "<-" and "=>" as arrows and the "x" between two digits
// ("0x1F", "1920x1080") as a multiplication sign: characters mail text does not hold. Qt 6.4
// cannot turn one OpenType feature off (QFont::setFeature came with Qt 6.6) and ignores
// fontconfig's font features, so mail text draws those sequences unshaped: each character with
// the font's own glyph for it, kerning aside.

// Where `text` holds such a sequence, as (start, length) in UTF-16 units, in order.
QList<std::pair<qsizetype, qsizetype>> contextualForms(QStringView text);

// `font` for mail text drawn as one run: unshaped when the text holds such a sequence, so that
// it shows the characters it holds; unchanged otherwise.
QFont forMailText(QFont font, QStringView text);

// Marks the sequences of a document's text to be drawn unshaped; the rest keeps its shaping.
void keepCharacters(QTextDocument& document);

// The factor applied to scaled sizes: the desktop's default text size against the size the
// design was drawn for.
qreal textScale();

}  // namespace VeltronaFont

}  // namespace veltrona
