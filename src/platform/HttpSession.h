#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace veltrona {

// Query or form fields in order.
using QueryItems = QList<std::pair<QString, QString>>;
// Percent-encodes everything but RFC 3986 unreserved characters.
QByteArray percentEncode(const QString& text);
// "a=1&b=2" with both sides fully percent-encoded.
QByteArray encodeQuery(const QueryItems& items);

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Case-insensitive lookup of the first header of that name.
std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name);

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds timeout{60000};
    // How long the exchange may go without any data; by default the shorter of `timeout` and
    // the session's own inactivity limit.
    std::optional<std::chrono::milliseconds> inactivityTimeout;
    // A larger answer (announced or received) is cut off and ends as a bad server response.
    std::optional<qint64> maximumBodyBytes;
    // Whether the request may reach the server twice. Qt's HTTP layer sends a request again on a
    // new connection when the first one closed before the whole answer came, even though the
    // server may have acted on it. Unset: only for the methods that are safe to repeat (GET, HEAD,
    // PUT, DELETE, OPTIONS). A request that may not leaves at most once, on a connection of its
    // own; a connection lost after it left ends as NetworkConnectionLost.
    std::optional<bool> repeatable;

    bool isRepeatable() const;

    // Replaces a header of that name (compared without regard to case) or adds it.
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const { return findHeader(headers, name); }
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const { return findHeader(headers, name); }
};

// The one HTTP session of the process: nothing stored on disk, no cookies, redirects only within
// the same origin (a bearer token never follows a redirect to another host), a 20-second
// inactivity time-out and a 40-second limit for a whole exchange.
class HttpSession {
public:
    static HttpSession& shared();

    // A session with other limits (tests make them short).
    explicit HttpSession(std::chrono::milliseconds inactivityLimit = inactivityTimeout,
                         std::chrono::milliseconds resourceLimit = resourceTimeout);

    // Sends the request from the calling thread's own network manager. Every HTTP answer is
    // returned, whatever its status; transport failures throw UrlError (a time-out among them:
    // UrlError::Code::TimedOut), and only the caller's cancellation throws CancellationError.
    QCoro::Task<HttpResponse> send(HttpRequest request, Cancellation cancellation = {});

    static constexpr std::chrono::milliseconds inactivityTimeout{20000};
    static constexpr std::chrono::milliseconds resourceTimeout{40000};

private:
    std::chrono::milliseconds inactivityLimit_;
    std::chrono::milliseconds resourceLimit_;
};

}  // namespace veltrona
