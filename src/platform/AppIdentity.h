#pragma once

#include <QString>

namespace veltrona {

// The application's fixed identity. Both roles (window and background helper) compute their
// folders from this, never from the running program, so they meet in the same places.
inline constexpr char applicationId[] = "app.veltrona.Veltrona";
inline constexpr char helperSuffix[] = ".notifications";

inline QString applicationIdentifier()
{
    return QString::fromLatin1(applicationId);
}

inline QString helperIdentifier()
{
    return applicationIdentifier() + QString::fromLatin1(helperSuffix);
}

}  // namespace veltrona
