/*
 * Reads the OAuth client from a downloaded file, finds a packaged one on disk and converts it to
 * and from the JSON kept with the account. read unwraps the "installed" object and hands it to
 * fromJson, so both forms share one parser.
 */
#include "auth/GoogleCredentials.h"

#include "auth/SignInError.h"
#include "platform/Files.h"

#include <QDir>

namespace veltrona {

json::Json GoogleCredentials::toJson() const
{
    json::Json object = json::Json::object();
    object["client_id"] = json::string(clientID);
    if (clientSecret)
        object["client_secret"] = json::string(*clientSecret);
    return object;
}

GoogleCredentials GoogleCredentials::fromJson(const json::Json& value)
{
    const json::Json& object = json::requireObject(value);
    return GoogleCredentials{json::requiredString(object, "client_id"), json::optionalString(object, "client_secret")};
}

QStringList GoogleCredentials::packagedSearchFolders()
{
    return files::installedDataFolders();
}

std::optional<QString> GoogleCredentials::packagedURL(const QStringList& dataFolders)
{
    // Order decides: with a file in both the first and second folder, the first is returned. None
    // found is a normal result, not an error.
    for (const QString& folder : dataFolders) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(packagedFileName));
        if (files::isFile(path))
            return path;
    }
    return std::nullopt;
}

GoogleCredentials GoogleCredentials::read(const QString& path)
{
    // Which of the checks failed is deliberately not told: one message covers them all.
    try {
        const std::optional<QByteArray> bytes = files::readIfExists(path);
        if (!bytes)
            throw SignInError::desktopCredentials();
        const json::Json download = json::requireObject(json::parse(*bytes));
        // Another client type has no "installed" object, so it fails here and is converted below
        // like the other failures.
        GoogleCredentials credentials = fromJson(json::requiredObject(download, "installed"));
        if (!credentials.clientID.endsWith(QLatin1String(clientIDSuffix)))
            throw SignInError::desktopCredentials();
        return credentials;
    } catch (const std::exception&) {
        throw SignInError::desktopCredentials();
    }
}

}  // namespace veltrona
