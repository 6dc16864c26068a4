/*
 * Converts the layout mode to its stored text and back, and hands out the preview pictures, each
 * kept in a function-local static after its first call.
 */
#include "look/MailDisplay.h"

#include "look/VeltronaResources.h"

namespace veltrona {

QString rawValue(MailDisplay display)
{
    return display == MailDisplay::compact ? QStringLiteral("compact") : QStringLiteral("sidePeak");
}

std::optional<MailDisplay> mailDisplayFromRawValue(QStringView raw)
{
    // Reading compares against what rawValue writes, so both directions share one spelling;
    // "Compact" or an empty text gives no mode. A mode missing from allMailDisplays could be
    // written but never read back.
    for (MailDisplay display : allMailDisplays())
        if (raw == rawValue(display))
            return display;
    return std::nullopt;
}

QList<MailDisplay> allMailDisplays()
{
    return {MailDisplay::compact, MailDisplay::sidePeak};
}

namespace MailDisplayPreview {

const QImage& compactLight()
{
    static const QImage image = demoPreview(QStringLiteral("compact-light"));
    return image;
}

const QImage& compactDark()
{
    static const QImage image = demoPreview(QStringLiteral("compact-dark"));
    return image;
}

const QImage& sidePeakLight()
{
    static const QImage image = demoPreview(QStringLiteral("side-peak-light"));
    return image;
}

const QImage& sidePeakDark()
{
    static const QImage image = demoPreview(QStringLiteral("side-peak-dark"));
    return image;
}

}  // namespace MailDisplayPreview

}  // namespace veltrona
