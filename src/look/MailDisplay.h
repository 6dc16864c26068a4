#pragma once

#include <QImage>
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

// The layout setting's pictures of each mode, light and dark, loaded once on first use.
namespace MailDisplayPreview {
const QImage& compactLight();
const QImage& compactDark();
const QImage& sidePeakLight();
const QImage& sidePeakDark();
}  // namespace MailDisplayPreview

// The sidebar destinations, in their order.
enum class MailboxDestination { inbox, unread, sent, archived };

// The arrow keys' direction through the list.
enum class MailboxNavigationDirection { previous, next };

}  // namespace veltrona
