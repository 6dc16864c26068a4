#include "look/OutsideText.h"

#include "model/TextDirection.h"

namespace veltrona::OutsideText {

QString elided(const QString& text, const QFontMetricsF& metrics, Qt::TextElideMode mode, qreal width)
{
    const QString shown = metrics.elidedText(text, mode, width);
    const QChar ellipsis(0x2026);
    if (mode == Qt::ElideRight && shown != text && shown.endsWith(ellipsis))
        return direction::isolatedCut(QStringView(shown).chopped(1), QStringView(&ellipsis, 1));
    return direction::isolated(shown);
}

}  // namespace veltrona::OutsideText
