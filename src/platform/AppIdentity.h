#pragma once

#include <QString>

namespace veltrona {

// The application's fixed identity. Both roles (window and background helper) compute their
// folders from this, never from the running program, so they meet in the same places.
inline constexpr char applicationId[] = "app.veltrona.Veltrona";
inline constexpr char helperSuffix[] = ".notifications";
// The revision of the background helper's keyring copy; a new value makes the window replace the
// copy instead of updating it.
inline constexpr char notificationRevision[] = "1";

inline QString applicationIdentifier()
{
    return QString::fromLatin1(applicationId);
}

inline QString helperIdentifier()
{
    return applicationIdentifier() + QString::fromLatin1(helperSuffix);
}

}  // namespace veltrona
