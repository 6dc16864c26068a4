/*
 * Builds authorized Gmail requests and sends them through a pacer, repeating those that were
 * refused for their rate. perform() waits for the pacer, sends, and has the status and body
 * judged; any answer that is not a rate limit goes back to the caller as it is, other errors
 * included. A rate limit leads to a pause taken from the server's header or a growing backoff, and
 * at last to a GmailError.
 */
#include "gmail/Gmail.h"

#include "model/JsonCoding.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace veltrona {

QString GmailError::description() const
{
    switch (kind_) {
    case Kind::ModificationPermission:
        return QStringLiteral("Clique sur « Autoriser les modifications » pour modifier cette conversation.");
    case Kind::RateLimited:
        return QStringLiteral("Gmail limite temporairement les requêtes. Réessaie dans un instant.");
    case Kind::Status:
        break;
    }
    switch (status_) {
    case 401:
        return QStringLiteral("Gmail a expiré la session. Reconnecte ton compte.");
    case 403:
        return QStringLiteral("Accès refusé par Gmail. Vérifie que l’API Gmail est activée et que l’action est autorisée.");
    case 404:
        return QStringLiteral("Cette conversation n’est plus disponible. Actualise la boîte.");
    case 429:
        return QStringLiteral("Gmail limite temporairement les requêtes. Réessaie dans un instant.");
    default:
        return QStringLiteral("Gmail est indisponible (HTTP %1).").arg(status_);
    }
}

QUrl GmailClient::defaultApiHost()
{
    return QUrl(QStringLiteral("https://gmail.googleapis.com"));
}

// The session and pacer are held as plain pointers, so both must outlive the client and any
// perform() still running.
GmailClient::GmailClient(QString token, HttpSession* session, GmailRequestPacer* pacer, QUrl apiHost,
                         Cancellation cancellation)
    : token_(std::move(token)),
      session_(session),
      pacer_(pacer),
      apiHost_(std::move(apiHost)),
      cancellation_(std::move(cancellation))
{
}

HttpRequest GmailClient::makeRequest(const QStringList& pathComponents, const QueryItems& query) const
{
    QByteArray target = apiHost_.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    target += basePath;
    for (const auto& component : pathComponents) {
        // An id is one segment: it can neither climb out of the base nor add a query.
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            throw UrlError(UrlError::Code::BadUrl);
        target += '/';
        target += percentEncode(component);
    }
    if (!query.isEmpty()) {
        target += '?';
        target += encodeQuery(query);
    }
    HttpRequest request;
    // Strict mode makes a malformed address invalid instead of repairing it, so the check below
    // can refuse it.
    request.url = QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!request.url.isValid())
        throw UrlError(UrlError::Code::BadUrl);
    request.timeout = std::chrono::milliseconds(60000);
    request.maximumBodyBytes = largestAnswerBytes;
    request.setHeader("Authorization", "Bearer " + token_.toUtf8());
    return request;
}

// A repeatable request is sent at most three times: backoff runs 1, 2, 4, and the third refusal
// throws because 4 is above 3. Other requests throw after the first refusal.
QCoro::Task<HttpResponse> GmailClient::perform(HttpRequest request, int units,
                                               GmailRequestPacer::Priority priority) const
{
    // Copies: the task may outlive the client value it was called on.
    HttpSession* session = session_;
    GmailRequestPacer* pacer = pacer_;
    Cancellation cancellation = cancellation_;
    GmailRequestPacer::WaitReport report = waitReport_;
    // Only a GET or a call to the batch path is sent again; repeating another request could apply
    // a change twice.
    const bool repeatable = request.method == "GET" || request.url.path() == QLatin1String(batchPath);

    int backoff = 1;
    for (;;) {
        // Inside the loop, so each new try waits for its units again.
        co_await pacer->wait(units, priority, cancellation, report);
        HttpResponse response = co_await session->send(request, cancellation);
        if (!isRateLimited(response.status, response.body))
            co_return response;

        double delay = 0;
        if (auto header = response.header("Retry-After"))
            delay = retryDelay(QString::fromLatin1(*header)).value_or(0);
        // The longer wait wins: a header of 10 seconds beats a backoff of 2, while a missing,
        // unreadable or past one leaves the 2.
        const double pause = std::max(delay, static_cast<double>(backoff));
        // The pacer gets the pause even when this request is about to be given up.
        co_await pacer->pause(pause);

        if (!repeatable || backoff > 3)
            throw GmailError::rateLimited(GmailRequestPacer::heldFor(std::min(pause, GmailRequestPacer::longestPause)));
        backoff *= 2;
    }
}

bool GmailClient::isRateLimited(int status, const QByteArray& body)
{
    if (status == 429)
        return true;
    // A 403 can also mean a plain refusal, so the reasons in the body decide; a body that cannot
    // be decoded does not count as a rate limit.
    if (status == 403) {
        auto forbidden = Forbidden::decode(body);
        return forbidden && forbidden->rateLimited();
    }
    return false;
}

// Accepts the two forms of Retry-After, a number of seconds or an HTTP date. The result may be
// negative for a date already past.
std::optional<double> GmailClient::retryDelay(const QString& text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (ok && std::isfinite(seconds) && seconds >= 0)
        return std::min(seconds, longestRetryDelay);

    // HTTP dates use English day and month names, so the user's locale must not take part.
    static const QLocale posix(QLocale::C);
    QString trimmed = text;
    // "GMT" is the only zone HTTP dates carry.
    if (trimmed.endsWith(QLatin1String(" GMT")))
        trimmed.chop(4);
    else
        return std::nullopt;
    QDateTime date = posix.toDateTime(trimmed, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    // The parsed value is in local time. Setting the zone keeps the clock reading and changes its
    // meaning, so 07:28:00 becomes 07:28:00 UTC.
    date.setTimeZone(QTimeZone::utc());
    const double interval = static_cast<double>(QDateTime::currentDateTimeUtc().msecsTo(date)) / 1000.0;
    // Capped like the numeric form.
    return std::min(interval, longestRetryDelay);
}

// Collects the reasons from both lists, either of which may be absent. A DecodingError at any
// point discards the whole result, including reasons already read.
std::optional<GmailClient::Forbidden> GmailClient::Forbidden::decode(const QByteArray& body)
{
    try {
        const json::Json root = json::parse(body);
        const json::Json& error = json::requiredObject(root, "error");
        Forbidden forbidden;
        for (const char* key : {"errors", "details"}) {
            if (const json::Json* list = json::optionalArray(error, key)) {
                for (const auto& entry : *list) {
                    json::requireObject(entry);
                    if (auto reason = json::optionalString(entry, "reason"))
                        forbidden.reasons.push_back(*reason);
                }
            }
        }
        return forbidden;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// One matching reason is enough, and the comparison is case-sensitive.
bool GmailClient::Forbidden::rateLimited() const
{
    for (const auto& reason : reasons)
        if (reason == QLatin1String("rateLimitExceeded") || reason == QLatin1String("userRateLimitExceeded")
            || reason == QLatin1String("RATE_LIMIT_EXCEEDED"))
            return true;
    return false;
}

// Kept apart from rateLimited(), since waiting does not grant a missing scope.
bool GmailClient::Forbidden::missingScope() const
{
    for (const auto& reason : reasons)
        if (reason == QLatin1String("insufficientPermissions") || reason == QLatin1String("ACCESS_TOKEN_SCOPE_INSUFFICIENT"))
            return true;
    return false;
}

}  // namespace veltrona
