#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltrona {

// The user's display name and picture, as Google's user-info endpoint gives them. Kept in memory
// only.
struct GoogleUserProfile {
    std::optional<QString> name;
    std::optional<QString> picture;

    // The picture's address when it is a well-formed "https" address (scheme exactly as written)
    // with a host; the views show a placeholder otherwise.
    std::optional<QUrl> photoURL() const;

    // No value when the body is not a JSON object or a key has the wrong type.
    static std::optional<GoogleUserProfile> decode(const QByteArray& body);
};

}  // namespace veltrona
