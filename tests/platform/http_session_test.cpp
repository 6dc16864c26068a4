#include "platform/Errors.h"
#include "platform/HttpSession.h"
#include "support/Async.h"
#include "support/ExpectError.h"
#include "support/TestServer.h"

#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace veltrona;
using test::expectError;
using test::ScriptedResponse;
using test::TestServer;

namespace {

HttpRequest requestTo(const TestServer& server, const QByteArray& method, const QByteArray& path)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(server.url().toString() + QString::fromLatin1(path));
    if (method == "POST") {
        request.setHeader("Content-Type", "application/json");
        request.body = R"({"raw":"message"})";
    }
    return request;
}

// How a connection can end after the server has read, and acted on, the request.
struct LostAnswer {
    const char* name;
    bool reset;                           // RST rather than an orderly close
    std::optional<qsizetype> cutAfter;    // bytes of the answer sent first
};

const LostAnswer lostAnswers[] = {
    {"closed before any byte", false, std::nullopt},
    {"reset before any byte", true, std::nullopt},
    {"closed after 60 bytes", false, 60},
    {"reset after 60 bytes", true, 60},
    {"closed inside the body", false, 150},
};

ScriptedResponse lost(const LostAnswer& how)
{
    ScriptedResponse response = ScriptedResponse::json(200, R"({"id":"m1","threadId":"t1","labelIds":["SENT"]})" + QByteArray(80, ' '));
    response.reset = how.reset;
    if (how.cutAfter)
        response.cutAfter = how.cutAfter;
    else
        response.dropConnection = true;
    return response;
}

}  // namespace

TEST(HttpSession, OnlyRequestsSafeToRepeatAreRepeatable)
{
    struct Case {
        QByteArray method;
        std::optional<bool> marked;
        bool repeatable;
    } cases[] = {
        {"GET", std::nullopt, true},     {"HEAD", std::nullopt, true},  {"PUT", std::nullopt, true},
        {"DELETE", std::nullopt, true},  {"OPTIONS", std::nullopt, true}, {"POST", std::nullopt, false},
        {"PATCH", std::nullopt, false},  {"POST", true, true},           {"GET", false, false},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.repeatable = c.marked;
        EXPECT_EQ(request.isRepeatable(), c.repeatable) << c.method.constData();
    }
}

// The server acts on the request, then the connection goes before the whole answer: a request that
// is not safe to repeat reaches the server once and ends as a lost connection, although a second
// send would have been answered.
TEST(HttpSession, ARequestNotSafeToRepeatLeavesOnceWhenTheAnswerIsLost)
{
    for (const LostAnswer& how : lostAnswers) {
        SCOPED_TRACE(how.name);
        TestServer server;
        server.enqueue("POST", "/send", lost(how));
        server.enqueue("POST", "/send", ScriptedResponse::json(200, R"({"id":"m2"})"));
        const UrlError error = expectError<UrlError>(
            [&] { test::waitFor(HttpSession::shared().send(requestTo(server, "POST", "/send"))); });
        EXPECT_EQ(error.code(), UrlError::Code::NetworkConnectionLost);
        EXPECT_EQ(error.description(), QStringLiteral("La connexion réseau a été perdue."));
        // A moment for a late second send to arrive, had one left.
        test::spinUntil([] { return false; }, 100);
        EXPECT_EQ(server.requests("POST", "/send").size(), 1);
    }
}

TEST(HttpSession, ARequestNotSafeToRepeatIsAnsweredAsUsual)
{
    TestServer server;
    for (int i = 0; i < 3; ++i)
        server.enqueue("POST", "/send", ScriptedResponse::json(200, "{\"n\":" + QByteArray::number(i) + "}"));
    for (int i = 0; i < 3; ++i) {
        const HttpResponse response = test::waitFor(HttpSession::shared().send(requestTo(server, "POST", "/send")));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "{\"n\":" + QByteArray::number(i) + "}");
    }
    const auto requests = server.requests("POST", "/send");
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.first().body, R"({"raw":"message"})");
    EXPECT_EQ(requests.first().header("Content-Length"), QByteArray("17"));

    // A body far larger than one read of the transport arrives whole.
    QByteArray large(6 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) ^ (i >> 11));
    HttpRequest request = requestTo(server, "POST", "/upload");
    request.body = large;
    server.enqueue("POST", "/upload", ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(test::waitFor(HttpSession::shared().send(request)).status, 200);
    const auto uploads = server.requests("POST", "/upload");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().body == large);
}

// A server may close a kept-alive connection just as the client's next request goes out on it, and
// need not say so in its answer. A read or a label change is then sent again on a new connection;
// a request that may not be sent twice never meets it, as it leaves on a connection of its own.
TEST(HttpSession, ARequestMeetsNoConnectionTheServerIsClosing)
{
    struct Case {
        const char* name;
        QByteArray method;
        std::optional<bool> repeatable;
    } cases[] = {
        {"a post that may not be repeated", "POST", std::nullopt},
        {"a post marked repeatable", "POST", true},
        {"a read", "GET", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        // Back to back, many times over: a connection being closed is never reused, whenever the close comes.
        for (int i = 0; i < 20; ++i) {
            ScriptedResponse answer = ScriptedResponse::json(200, "{\"n\":" + QByteArray::number(i) + "}");
            answer.closesWhenReused = true;
            server.enqueue(c.method, "/call", answer);
        }
        for (int i = 0; i < 20; ++i) {
            HttpRequest request = requestTo(server, c.method, "/call");
            request.repeatable = c.repeatable;
            HttpResponse response;
            ASSERT_NO_THROW(response = test::waitFor(HttpSession::shared().send(request))) << "request " << i;
            EXPECT_EQ(response.body, "{\"n\":" + QByteArray::number(i) + "}");
        }
        EXPECT_EQ(server.requests(c.method, "/call").size(), 20);
    }
}

// A read may still be sent again by the transport after a kept-alive connection went.
TEST(HttpSession, ARepeatableRequestMayBeSentAgain)
{
    TestServer server;
    server.enqueue("GET", "/profile", ScriptedResponse::json(200, R"({"n":0})"));
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.enqueue("GET", "/profile", dropped);
    server.enqueue("GET", "/profile", ScriptedResponse::json(200, R"({"n":1})"));
    EXPECT_EQ(test::waitFor(HttpSession::shared().send(requestTo(server, "GET", "/profile"))).body, R"({"n":0})");
    EXPECT_EQ(test::waitFor(HttpSession::shared().send(requestTo(server, "GET", "/profile"))).body, R"({"n":1})");
    EXPECT_EQ(server.requests("GET", "/profile").size(), 3);
}

// An answer that stops coming is a time-out the user is told about; only the caller's own
// cancellation ends a request silently.
TEST(HttpSession, AStalledAnswerTimesOutAndOnlyTheCallersCancellationIsSilent)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        milliseconds inactivityLimit;  // the session's
        milliseconds resourceLimit;    // the session's, for a whole exchange
        std::optional<milliseconds> requestInactivity;
        bool cancel;
    } cases[] = {
        {"nothing within the session's inactivity limit", milliseconds(300), milliseconds(20000), std::nullopt, false},
        {"nothing within the request's own inactivity limit", milliseconds(20000), milliseconds(20000), milliseconds(300), false},
        {"the whole exchange beyond the session's limit", milliseconds(20000), milliseconds(300), std::nullopt, false},
        {"cancelled by the caller while the answer stalls", milliseconds(20000), milliseconds(20000), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSession session(c.inactivityLimit, c.resourceLimit);
        TestServer server;
        ScriptedResponse stalled = ScriptedResponse::json(200, "{}");
        stalled.delay = milliseconds(60000);
        server.enqueue("GET", "/threads", stalled);
        HttpRequest request = requestTo(server, "GET", "/threads");
        request.inactivityTimeout = c.requestInactivity;
        Cancellation cancellation;
        if (c.cancel)
            QTimer::singleShot(300, [cancellation] { cancellation.cancel(); });
        auto send = [&] { test::waitFor(session.send(request, cancellation)); };
        if (c.cancel) {
            EXPECT_THROW(send(), CancellationError);
            continue;
        }
        const UrlError error = expectError<UrlError>(send);
        EXPECT_EQ(error.code(), UrlError::Code::TimedOut);
        EXPECT_EQ(error.description(), QStringLiteral("La requête a expiré."));
        EXPECT_FALSE(isCancellation(std::make_exception_ptr(error)));
    }
}

TEST(HttpSession, TheFirstSecureRequestLoadsTheTlsBackendOffItsThread)
{
    // A loopback port nobody listens on: the request fails at once, but only after the TLS
    // backend (loaded on the pool for the first secure request) is there.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/threads").arg(port));
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    HttpSession session;

    // Cancelled while the backend loads: silent, as every cancellation.
    Cancellation cancelled;
    cancelled.cancel();
    EXPECT_THROW(test::waitFor(session.send(request, cancelled)), CancellationError);

    const UrlError error = expectError<UrlError>([&] { test::waitFor(session.send(request, Cancellation())); });
    EXPECT_NE(error.code(), UrlError::Code::TimedOut);
    EXPECT_NE(error.code(), UrlError::Code::BadUrl);
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(error)));
}
