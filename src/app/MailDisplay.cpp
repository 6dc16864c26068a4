/*
 * Converts the layout mode to and from its text form; parsing compares against rawValue() for each
 * mode in allMailDisplays(), so a new mode must be added to both.
 */
#include "app/MailDisplay.h"

namespace veltrona {

QString rawValue(MailDisplay display)
{
    return display == MailDisplay::compact ? QStringLiteral("compact") : QStringLiteral("sidePeak");
}

std::optional<MailDisplay> mailDisplayFromRawValue(QStringView raw)
{
    for (MailDisplay display : allMailDisplays())
        if (raw == rawValue(display))
            return display;
    return std::nullopt;
}

QList<MailDisplay> allMailDisplays()
{
    return {MailDisplay::compact, MailDisplay::sidePeak};
}

}  // namespace veltrona
