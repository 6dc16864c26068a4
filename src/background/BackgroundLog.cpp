/*
 * Defines the helper's log categories, with debug lines off by default, and a message pattern that
 * puts the helper's identifier before each line.
 */
#include "background/BackgroundLog.h"

#include "platform/AppIdentity.h"

namespace veltrona {

Q_LOGGING_CATEGORY(serviceLog, "Service", QtInfoMsg)
Q_LOGGING_CATEGORY(gmailLog, "Gmail", QtInfoMsg)

void installHelperLogFormat()
{
    qSetMessagePattern(helperIdentifier() + QStringLiteral(
        " [%{category}] %{if-info}info%{endif}%{if-warning}warning%{endif}%{if-critical}error%{endif}"
        "%{if-fatal}fatal%{endif}%{if-debug}debug%{endif}: %{message}"));
}

}  // namespace veltrona
