#pragma once

// Outside text (a name, a subject, a file name) cut to the room it is drawn in, set apart so that
// its direction and controls cannot reorder the program's own words or the ellipsis around it.

#include <QFontMetricsF>
#include <QString>

namespace veltrona::OutsideText {

// `text` elided to `width` and isolated: the ellipsis of a cut at the end stands after the kept
// text in that text's direction, outside its controls.
QString elided(const QString& text, const QFontMetricsF& metrics, Qt::TextElideMode mode, qreal width);

}  // namespace veltrona::OutsideText
