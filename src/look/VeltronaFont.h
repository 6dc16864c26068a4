#pragma once

#include <QFont>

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

// The factor applied to scaled sizes: the desktop's default text size against the size the
// design was drawn for.
qreal textScale();

}  // namespace VeltronaFont

}  // namespace veltrona
