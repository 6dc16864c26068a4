/*
 * Gives the settings sections their order, titles and icons. Callers walk or index the one list,
 * while two switches turn a section into the text and the picture of its row.
 */
#include "settings/AccountPreference.h"

namespace veltrona {

const QList<AccountPreference>& allAccountPreferences()
{
    // Built on the first call and shared by reference afterwards. Position matters:
    // AccountSettingsSheet pairs row i with entry i, so notifications, at index 3, is the fourth
    // row.
    static const QList<AccountPreference> all = {AccountPreference::display,       AccountPreference::appearance,
                                                 AccountPreference::logos,         AccountPreference::notifications,
                                                 AccountPreference::shortcuts,     AccountPreference::feedback};
    return all;
}

QString title(AccountPreference preference)
{
    switch (preference) {
    case AccountPreference::display:
        return QStringLiteral("Affichage");
    case AccountPreference::appearance:
        return QStringLiteral("Apparence");
    case AccountPreference::logos:
        return QStringLiteral("Logos");
    case AccountPreference::notifications:
        return QStringLiteral("Notifications");
    case AccountPreference::shortcuts:
        return QStringLiteral("Raccourcis");
    case AccountPreference::feedback:
        // Feedback leaves the switch for the return below, so every path returns a title. With no
        // default label, a compiler can warn about a section left out.
        break;
    }
    return QStringLiteral("Feedback");
}

VeltronaIcon icon(AccountPreference preference)
{
    switch (preference) {
    case AccountPreference::display:
        return VeltronaIcon::layout;
    case AccountPreference::appearance:
        return VeltronaIcon::sun;
    case AccountPreference::logos:
        return VeltronaIcon::photo;
    case AccountPreference::notifications:
        return VeltronaIcon::bell;
    case AccountPreference::shortcuts:
        return VeltronaIcon::keyboard;
    case AccountPreference::feedback:
        break;
    }
    return VeltronaIcon::envelope;
}

}  // namespace veltrona
