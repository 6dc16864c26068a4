#pragma once

#include <QString>

namespace veltrona {

// Names the per-account folders and tags the helper's checkpoint and notifications: 64 lower-case
// hexadecimal digits, the SHA-256 of the fully lower-cased address (nothing trimmed).
QString accountKey(const QString& email);

}  // namespace veltrona
