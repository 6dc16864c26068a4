#include "platform/UserSettings.h"

#include "platform/AppIdentity.h"

namespace veltrona {

UserSettings::UserSettings() : QSettings(QSettings::NativeFormat, QSettings::UserScope, applicationIdentifier()) {}

QString UserSettings::filePath()
{
    return UserSettings().fileName();
}

}  // namespace veltrona
