#pragma once

#include "model/JsonCoding.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrona {

// The user's own desktop OAuth client ("installed" application): we ship none built in.
struct GoogleCredentials {
    QString clientID;
    std::optional<QString> clientSecret;

    // Google's desktop client identifiers all end with this.
    static constexpr char clientIDSuffix[] = ".apps.googleusercontent.com";
    // Where an installed copy of the program keeps its packaged client file, relative to a data
    // folder.
    static constexpr char packagedFileName[] = "veltrona/GoogleOAuthClient.json";

    // {"client_id": ..., "client_secret": ...}, the secret only when present.
    json::Json toJson() const;
    // Throws DecodingError when "client_id" is missing or not a string, or the secret is neither
    // a string nor null. Other keys are ignored.
    static GoogleCredentials fromJson(const json::Json& value);

    // The packaged client file, when an installation has one: the first existing
    // "veltrona/GoogleOAuthClient.json" under `dataFolders`. Nothing is opened.
    static std::optional<QString> packagedURL(const QStringList& dataFolders = packagedSearchFolders());
    // The user's data folders (XDG), then the share folder beside the installed program.
    static QStringList packagedSearchFolders();

    // Reads a client file as Google's console downloads it ({"installed": {...}}). Every problem
    // (missing file, not JSON, another client type, a foreign identifier) throws
    // SignInError::desktopCredentials().
    static GoogleCredentials read(const QString& path);

    friend bool operator==(const GoogleCredentials&, const GoogleCredentials&) = default;
};

}  // namespace veltrona
