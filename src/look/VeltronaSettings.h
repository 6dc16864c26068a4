#pragma once

#include "platform/UserSettings.h"

namespace veltrona {

// The window's name for the user's settings file; the file itself is the platform layer's.
using VeltronaSettings = UserSettings;

}  // namespace veltrona
