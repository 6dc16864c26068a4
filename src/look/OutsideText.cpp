#include "look/OutsideText.h"

#include "model/TextDirection.h"

namespace veltrona::OutsideText {

QString elided(const QString& text, const QFontMetricsF& metrics, Qt::TextElideMode mode, qreal width)
{
    const QString shown = metrics.elidedText(text, mode, width);
    // Drawn without the isolate marks when they would change nothing: no face has a glyph for
    // them, and Qt looks through every fallback face for one, each time such a text is laid out
    // (several milliseconds over a first screen of rows).
    if (!direction::needsIsolation(shown))
        return shown;
    const QChar ellipsis(0x2026);
    if (mode == Qt::ElideRight && shown != text && shown.endsWith(ellipsis))
        return direction::isolatedCut(QStringView(shown).chopped(1), QStringView(&ellipsis, 1));
    return direction::isolated(shown);
}

}  // namespace veltrona::OutsideText
