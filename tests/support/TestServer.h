#pragma once

#include "platform/HttpSession.h"

#include <QByteArray>
#include <QList>
#include <QSemaphore>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrona::test {

// One request as it reached the server, byte for byte.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;   // raw, still percent-encoded
    QByteArray query;  // raw text after "?", empty when none
    bool hasQuery = false;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const { return findHeader(headers, name); }
    // Query items decoded ("%2B" becomes "+"; a "+" stays a "+").
    QList<std::pair<QString, QString>> queryItems() const;
    std::optional<QString> queryValue(const QString& name) const;
};

struct ScriptedResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    // Announce the full length but send only half the body, then close.
    bool truncate = false;
    // Close the connection without answering.
    bool dropConnection = false;
    // Send only this many bytes of the whole answer (status line and headers included), then
    // close the connection: 0 ends it before any byte.
    std::optional<qsizetype> cutAfter;
    // End the connection with a reset instead of an orderly close (after a drop, a cut or a
    // truncated body).
    bool reset = false;
    // Hold the answer back this long (a stalled server); the connection stays open meanwhile.
    std::chrono::milliseconds delay{0};
    // Answer as if the connection stayed open (no "Connection: close", even when the request
    // asked for it), then close it, unread and unanswered, once the next request arrives on it:
    // a server that drops an idle connection just as the client reuses it.
    bool closesWhenReused = false;

    static ScriptedResponse json(int status, QByteArray body);
    static ScriptedResponse text(int status, QByteArray body);
};

// Our own loopback stand-in for Google's hosts: an HTTP/1.1 server on 127.0.0.1 with a port
// chosen by the system, running on its own thread. It records every request and answers from
// per-route queues of scripted responses, then from a handler (a mailbox model, say), and with 404
// otherwise. Over https it shows a self-signed certificate for 127.0.0.1 (loopback-test.crt), which
// only a client told to accept it takes.
class TestServer {
public:
    using Handler = std::function<std::optional<ScriptedResponse>(const RecordedRequest&)>;
    enum class Transport { http, https };

    explicit TestServer(Transport transport = Transport::http);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    QUrl url() const;  // "http://127.0.0.1:<port>", or https
    quint16 port() const;

    // Answers the next request for `method` and `path` (raw path, no query) with `response`.
    void enqueue(const QByteArray& method, const QByteArray& path, ScriptedResponse response);
    // Called (on the server's thread) for requests without a queued answer.
    void setHandler(Handler handler);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QByteArray& method, const QByteArray& path) const;
    void clearRequests();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Holds answers on the server's thread until the test lets them go. Handlers take it by value:
// the state is shared, so a request still on its way to the wait when the test's body ends finds
// it alive rather than destroyed with the body.
class HeldAnswers {
public:
    // On the server's thread: counts the arrival, then waits for a release, at most `limit`.
    void hold(std::chrono::milliseconds limit = std::chrono::seconds(60)) const
    {
        state_->arrived.release();
        state_->released.tryAcquire(1, int(limit.count()));
    }
    int arrived() const { return state_->arrived.available(); }
    void release(int count = 1) const { state_->released.release(count); }

private:
    struct State {
        QSemaphore arrived;
        QSemaphore released;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace veltrona::test
