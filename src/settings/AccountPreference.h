#pragma once

#include "look/VeltronaIcon.h"

#include <QList>
#include <QString>

namespace veltrona {

// The sections of the settings sheet, in the order of its list.
enum class AccountPreference { display, appearance, logos, notifications, shortcuts, feedback };

const QList<AccountPreference>& allAccountPreferences();
// The title of a section's row and panel.
QString title(AccountPreference preference);
VeltronaIcon icon(AccountPreference preference);

}  // namespace veltrona
