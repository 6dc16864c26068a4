#pragma once

// Outside text (names, subjects, file names) drawn among the program's own words. Unicode's
// direction controls let such text reorder what is around it, or show its own characters in an
// order other than the one they are stored in: "invoice\u202Egpj.exe" is drawn "invoiceexe.jpg".

#include <QString>
#include <QStringView>

namespace veltrona::direction {

// The text without explicit embeddings and overrides (U+202A to U+202E), and without the isolate
// marks (U+2066 to U+2069) that do not pair up: what is left shows its characters in the order
// they are stored, so a file name shows the extension it really has. For names, subjects and file
// names.
QString withoutOverrides(QStringView text);

// The text with only the isolate marks that pair up (the others dropped): a closing mark of its
// own can then no longer end an isolate set around it, nor an opening one swallow its end.
QString balanced(QStringView text);

// True when the text's first strong character (outside isolates inside it) is written right to
// left: the direction a first-strong isolate gives it.
bool startsRightToLeft(QStringView text);

// Whether the text holds anything that can reorder the words beside it: a right-to-left letter,
// an Arabic-Indic digit or a direction control. Text with none of them shows the same isolated or not.
bool needsIsolation(QStringView text);

// The text in a first-strong isolate (U+2068 … U+2069), its own isolates balanced: whatever
// controls it holds end with it, and its direction does not reorder the words beside it.
QString isolated(QStringView text);

// Outside text as it stands among other words, in one line of ours or in a text we send: without
// overrides, and isolated when it holds anything that could reorder the words beside it (text that
// holds nothing of the kind stays as it is, with no invisible marks added).
QString amongWords(QStringView text);

// `text` cut, followed by `mark` (an ellipsis) that belongs to the cut text's direction but not to
// its controls: an override inside the text cannot carry the mark along. Isolated as a whole.
QString isolatedCut(QStringView text, QStringView mark);

}  // namespace veltrona::direction
