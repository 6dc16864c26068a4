#pragma once

#include <QString>

namespace veltrona {

// Where per-account caches live, and the key that names each account's folders.
class ConversationCache {
public:
    // The caches folder under the fixed application id; the same in the window process and in the
    // background helper. Only a location: writers create it (owner-only).
    static QString directory();

    // 64 lower-case hexadecimal digits: SHA-256 of the fully lower-cased address (nothing trimmed).
    static QString accountKey(const QString& email);
};

}  // namespace veltrona
