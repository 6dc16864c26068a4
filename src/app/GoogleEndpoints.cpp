/*
 * Picks the four base addresses that sign-in and mail requests go to, and builds the window's
 * mailbox on them. The environment value is checked once in fromBaseUrl, which falls back to
 * google() for whatever it does not accept, so makeStore can use the members without checking them
 * again.
 */
#include "app/GoogleEndpoints.h"

#include "auth/GoogleAuth.h"
#include "background/BackgroundMailService.h"
#include "gmail/Gmail.h"
#include "platform/HttpSession.h"
#include "store/ConversationCache.h"
#include "store/Drafts.h"

namespace veltrona {

GoogleEndpoints GoogleEndpoints::google()
{
    return {GmailClient::defaultApiHost(), GoogleAuth::defaultAuthorizationHost(), GoogleAuth::defaultTokenHost(),
            GoogleAuth::defaultUserInfoHost()};
}

GoogleEndpoints GoogleEndpoints::fromBaseUrl(const std::optional<QByteArray>& value, QString* warning)
{
    // An unset or empty variable is a normal launch, so it gets Google's hosts without touching
    // the warning.
    if (!value || value->isEmpty())
        return google();
    // Strict parsing makes a malformed value invalid; the default mode would try to repair it.
    const QUrl url(QString::fromUtf8(*value), QUrl::StrictMode);
    // (Qt's address type lives in the network library, which launch does not load.)
    const QString host = url.host();
    // QUrl gives an IPv6 host without its brackets, hence "::1" here. The comparison is textual:
    // "localhost" is refused.
    const bool loopbackHost = host == u"127.0.0.1" || host == u"::1";
    const bool usable = url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && loopbackHost
        && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == u"/") && !url.hasQuery()
        && !url.hasFragment();
    if (!usable) {
        if (warning)
            *warning = QStringLiteral("Veltrona : %1 ignorée : seule une adresse http(s) sur 127.0.0.1 ou [::1], sans "
                                      "chemin, est acceptée ; Google est utilisé.")
                           .arg(QLatin1String(variable));
        return google();
    }
    QUrl base = url.adjusted(QUrl::RemovePath);
    return {base, base, base, base};
}

GoogleEndpoints GoogleEndpoints::fromEnvironment(QString* warning)
{
    std::optional<QByteArray> value;
    if (qEnvironmentVariableIsSet(variable))
        value = qgetenv(variable);
    return fromBaseUrl(value, warning);
}

bool GoogleEndpoints::isGoogle() const
{
    const GoogleEndpoints real = google();
    return api == real.api && authorization == real.authorization && token == real.token && userInfo == real.userInfo;
}

// Reads under the default keychain service. makeStore leaves that option at its default too;
// changing it in one place only would read ahead a different entry.
QFuture<bool> GoogleEndpoints::readAheadStoredAccount()
{
    // The notification helper's status is not read ahead: the helper is a program of its own, and
    // starting it beside the window's own start slows that more than the early answer saves.
    return GoogleAuth::Account::readAhead(GoogleAuth::Options().keychainService);
}

std::unique_ptr<Mailbox> GoogleEndpoints::makeStore() const
{
    GoogleAuth::Options options;
    options.authorizationHost = authorization;
    options.tokenHost = token;
    options.userInfoHost = userInfo;
    auto auth = std::make_shared<GoogleAuth>(options);
    Mailbox::ClientFactory client;
    // For the default host the factory stays empty and is handed over that way.
    if (api != GmailClient::defaultApiHost()) {
        // The host is copied into the factory, which can then outlive these endpoints. Inside it,
        // token is the access token parameter, not the member address.
        client = [host = api](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &GmailRequestPacer::shared(), host, cancellation);
        };
    }
    return std::make_unique<Mailbox>(std::move(auth), ConversationCache(ConversationCache::directory()),
                                     DraftStore::defaultRoot(), std::move(client));
}

}  // namespace veltrona
