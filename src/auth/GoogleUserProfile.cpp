#include "auth/GoogleUserProfile.h"

#include "model/JsonCoding.h"

namespace veltrona {

std::optional<QUrl> GoogleUserProfile::photoURL() const
{
    if (!picture)
        return std::nullopt;
    // QUrl folds the scheme to lower case, so the scheme is checked on the text itself.
    if (!picture->startsWith(QLatin1String("https:")))
        return std::nullopt;
    QUrl url(*picture, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<GoogleUserProfile> GoogleUserProfile::decode(const QByteArray& body)
{
    try {
        const json::Json value = json::parse(body);
        const json::Json& object = json::requireObject(value);
        return GoogleUserProfile{json::optionalString(object, "name"), json::optionalString(object, "picture")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace veltrona
