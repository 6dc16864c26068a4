#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace veltrona {

// Layout mode of the mailbox screen, stored under "mailDisplay" as its raw value.
enum class MailDisplay { compact, sidePeak };

QString rawValue(MailDisplay display);
// Only the two exact raw values give a mode.
std::optional<MailDisplay> mailDisplayFromRawValue(QStringView raw);
QList<MailDisplay> allMailDisplays();

// The sidebar destinations, in their order.
enum class MailboxDestination { inbox, unread, sent, archived };

}  // namespace veltrona
