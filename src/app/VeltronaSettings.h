#pragma once

#include "platform/AppIdentity.h"

#include <QSettings>

namespace veltrona {

// The window's user settings ("veltronaAppearance", "mailDisplay", ...): one file named after the
// application id in the user's configuration folder (~/.config/app.veltrona.Veltrona.conf), the
// same whatever name the program was started under.
class VeltronaSettings : public QSettings {
public:
    VeltronaSettings() : QSettings(applicationIdentifier()) {}
};

}  // namespace veltrona
