#pragma once

#include "gmail/GmailError.h"
#include "gmail/GmailQuota.h"
#include "model/MailComposition.h"
#include "model/OutgoingAttachment.h"
#include "platform/Cancellation.h"
#include "platform/HttpSession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace veltrona {

using QueryItems = QList<std::pair<QString, QString>>;

// The per-call Gmail client: an access token, the HTTP session and the quota pacer. Built for one
// operation from a freshly obtained token and dropped afterwards; it never refreshes tokens itself
// (an expired token arrives as GmailError::status(401)).
class GmailClient {
public:
    // Google's JSON error body, read from 403 answers.
    struct Forbidden {
        QStringList reasons;  // those of "errors", then those of "details"
        bool rateLimited() const;
        bool missingScope() const;
        static std::optional<Forbidden> decode(const QByteArray& body);
    };

    static QUrl defaultApiHost();  // https://gmail.googleapis.com

    explicit GmailClient(QString token, HttpSession* session = &HttpSession::shared(),
                         GmailRequestPacer* pacer = &GmailRequestPacer::shared(), QUrl apiHost = defaultApiHost(),
                         Cancellation cancellation = {});

    const QString& token() const { return token_; }
    HttpSession* session() const { return session_; }
    GmailRequestPacer* pacer() const { return pacer_; }
    const QUrl& apiHost() const { return apiHost_; }
    const Cancellation& cancellation() const { return cancellation_; }

    // --- sending (GmailSending.cpp) ---

    // Checks the typed addresses and the body, takes the sender from the account's profile, fetches
    // the forwarded message for a forward, writes the message and posts it. Throws MailSendError
    // (rejected, permission, tooLarge, uncertain when Gmail may have received the message, and the
    // failures of the address check and the writer), GmailError (a status of the profile or the
    // forwarded message, 401 of the post, rateLimited) and the pacer's own errors. Cancellation
    // always ends as CancellationError.
    QCoro::Task<SentMail> send(MailComposition composition, QString recipients, QString cc, QString bcc,
                               std::optional<QString> subject, QString note,
                               QList<OutgoingAttachment> attachments) const;

    // --- transport, for the client's own operations and their tests ---

    // An authorised GET under the users/me base. Each path component is one escaped segment; a
    // segment "." or ".." (or an empty one) throws UrlError(BadUrl). Query values are fully
    // percent-encoded, "+" as "%2B".
    HttpRequest makeRequest(const QStringList& pathComponents, const QueryItems& query = {}) const;
    // Waits on the pacer, sends, and repeats GET and batch requests after a rate limit (three
    // exchanges at most). Every answer that is not a rate limit is returned unchanged.
    QCoro::Task<HttpResponse> perform(HttpRequest request, int units, GmailRequestPacer::Priority priority) const;

    static bool isRateLimited(int status, const QByteArray& body);
    // Seconds from a Retry-After value: a number (capped at one year) or an HTTP date.
    static std::optional<double> retryDelay(const QString& text);

    static constexpr char basePath[] = "/gmail/v1/users/me";
    static constexpr char batchPath[] = "/batch";
    static constexpr double longestRetryDelay = 31536000.0;

private:
    QString token_;
    HttpSession* session_;
    GmailRequestPacer* pacer_;
    QUrl apiHost_;
    Cancellation cancellation_;
};

// Percent-encodes everything but RFC 3986 unreserved characters.
QByteArray percentEncode(const QString& text);
// "a=1&b=2" with both sides fully percent-encoded.
QByteArray encodeQuery(const QueryItems& items);

}  // namespace veltrona
