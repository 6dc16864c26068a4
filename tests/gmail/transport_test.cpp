#include "gmail/Gmail.h"
#include "model/JsonCoding.h"
#include "support/Async.h"
#include "support/TestServer.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;
using test::ScriptedResponse;
using test::TestServer;
using Priority = GmailRequestPacer::Priority;

namespace {

// A pacer whose ledger lives in a temporary folder, so tests can read the pauses it recorded.
struct PacerFixture {
    QTemporaryDir dir;
    GmailRequestPacer pacer{6000, 600, 60.0, dir.path()};

    json::Json ledger() const
    {
        QFile file(QDir(dir.path()).filePath("quota.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return json::parse(file.readAll());
    }
    void rewriteLimitedUntil(double value)
    {
        json::Json root = ledger();
        root["limitedUntil"] = value;
        QFile file(QDir(dir.path()).filePath("quota.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::serialize(root));
    }
};

GmailError expectGmailError(const std::function<void()>& body)
{
    try {
        body();
    } catch (const GmailError& error) {
        return error;
    }
    ADD_FAILURE() << "no GmailError thrown";
    return GmailError::status(0);
}

ScriptedResponse rateLimit(std::optional<QByteArray> retryAfter = std::nullopt)
{
    ScriptedResponse response = ScriptedResponse::json(429, R"({"error":{"code":429}})");
    if (retryAfter)
        response.headers.emplace_back("Retry-After", *retryAfter);
    return response;
}

}  // namespace

TEST(GmailTransport, MakeRequestBuildsAnAuthorisedGetUnderTheBase)
{
    GmailClient client("tok+en", &HttpSession::shared(), nullptr, QUrl("https://gmail.googleapis.com"));
    HttpRequest request = client.makeRequest({"threads", "abc"}, {{"format", "metadata"}, {"q", "a+b c&d=e#f"}});
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url.toEncoded(),
              "https://gmail.googleapis.com/gmail/v1/users/me/threads/abc?format=metadata&q=a%2Bb%20c%26d%3De%23f");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok+en"));
    EXPECT_EQ(request.timeout.count(), 60000);
    EXPECT_EQ(request.headers.size(), 1);

    EXPECT_EQ(client.makeRequest({"profile"}).url.toEncoded(), "https://gmail.googleapis.com/gmail/v1/users/me/profile");
}

TEST(GmailTransport, PathSegmentsCannotChangeThePath)
{
    GmailClient client("t", &HttpSession::shared(), nullptr);
    struct Case {
        QString segment;
        QByteArray encoded;
    } cases[] = {
        {"a/b", "a%2Fb"}, {"a?b", "a%3Fb"}, {"a#b", "a%23b"}, {"a%2Fb", "a%252Fb"}, {"a b", "a%20b"},
    };
    for (const auto& c : cases) {
        const QByteArray url = client.makeRequest({"messages", c.segment}).url.toEncoded();
        EXPECT_EQ(url, "https://gmail.googleapis.com/gmail/v1/users/me/messages/" + c.encoded) << c.segment.toStdString();
    }
    for (const QString segment : {".", "..", ""})
        EXPECT_THROW(client.makeRequest({"messages", segment}), UrlError) << segment.toStdString();
}

TEST(GmailTransport, ErrorTexts)
{
    struct Case {
        GmailError error;
        QString text;
    } cases[] = {
        {GmailError::status(401), "Gmail a expiré la session. Reconnecte ton compte."},
        {GmailError::status(403), "Accès refusé par Gmail. Vérifie que l’API Gmail est activée et que l’action est autorisée."},
        {GmailError::status(404), "Cette conversation n’est plus disponible. Actualise la boîte."},
        {GmailError::status(429), "Gmail limite temporairement les requêtes. Réessaie dans un instant."},
        {GmailError::status(500), "Gmail est indisponible (HTTP 500)."},
        {GmailError::modificationPermission(), "Clique sur « Autoriser les modifications » pour modifier cette conversation."},
        {GmailError::rateLimited(), "Gmail limite temporairement les requêtes. Réessaie dans un instant."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
}

TEST(GmailTransport, RecognisesRateLimits)
{
    struct Case {
        int status;
        QByteArray body;
        bool limited;
    } cases[] = {
        {429, "", true},
        {403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})", true},
        {403, R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})", true},
        {403, R"({"error":{"details":[{"reason":"RATE_LIMIT_EXCEEDED"}]}})", true},
        {403, R"({"error":{"details":[{"reason":"rate_limit_exceeded"}]}})", false},
        {403, R"({"error":{"errors":[{"reason":"insufficientPermissions"}]}})", false},
        {403, R"({"error":{}})", false},
        {403, "", false},
        {403, "not json", false},
        {403, R"({"errors":[{"reason":"rateLimitExceeded"}]})", false},
        {500, R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmailClient::isRateLimited(c.status, c.body), c.limited) << c.status << " " << c.body.toStdString();

    auto scope = GmailClient::Forbidden::decode(R"({"error":{"details":[{"reason":"ACCESS_TOKEN_SCOPE_INSUFFICIENT"}]}})");
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->missingScope());
    EXPECT_FALSE(scope->rateLimited());
}

TEST(GmailTransport, RetryDelay)
{
    struct Case {
        QString text;
        std::optional<double> seconds;
    } cases[] = {
        {"3", 3.0}, {"0", 0.0}, {"-0", 0.0}, {"2.5", 2.5}, {"-5", std::nullopt}, {"abc", std::nullopt},
        {"1000000000", 31536000.0}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmailClient::retryDelay(c.text), c.seconds) << c.text.toStdString();

    const auto httpDate = [](const QDateTime& date) {
        return QLocale::c().toString(date.toUTC(), "ddd, dd MMM yyyy HH:mm:ss") + " GMT";
    };
    const auto ahead = GmailClient::retryDelay(httpDate(QDateTime::currentDateTimeUtc().addSecs(10)));
    ASSERT_TRUE(ahead);
    EXPECT_NEAR(*ahead, 10.0, 1.5);
    const auto past = GmailClient::retryDelay(httpDate(QDateTime::currentDateTimeUtc().addSecs(-100)));
    ASSERT_TRUE(past);
    EXPECT_LT(*past, 0);
    // A date years ahead is capped like the numeric form.
    EXPECT_EQ(GmailClient::retryDelay(httpDate(QDateTime::currentDateTimeUtc().addYears(5))), 31536000.0);
}

TEST(GmailTransport, QueryReachesTheServerEncoded)
{
    TestServer server;
    server.enqueue("GET", "/gmail/v1/users/me/threads", ScriptedResponse::json(200, "{}"));
    GmailRequestPacer pacer(6000, 600, 60, std::nullopt);
    GmailClient client("token", &HttpSession::shared(), &pacer, server.url());
    HttpRequest request = client.makeRequest({"threads"}, {{"q", "chat+chien voiture"}, {"maxResults", "50"}});
    HttpResponse response = test::waitFor(client.perform(request, 10, Priority::Normal));
    EXPECT_EQ(response.status, 200);
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].query, "q=chat%2Bchien%20voiture&maxResults=50");
    EXPECT_EQ(recorded[0].queryValue("q"), QString("chat+chien voiture"));
    EXPECT_EQ(recorded[0].header("Authorization"), QByteArray("Bearer token"));
}

TEST(GmailTransport, OtherStatusesReachTheCallerUnchanged)
{
    TestServer server;
    const QByteArray scope = R"({"error":{"errors":[{"reason":"insufficientPermissions"}]}})";
    server.enqueue("GET", "/gmail/v1/users/me/profile", ScriptedResponse::json(401, "{}"));
    server.enqueue("GET", "/gmail/v1/users/me/profile", ScriptedResponse::json(403, scope));
    server.enqueue("GET", "/gmail/v1/users/me/profile", ScriptedResponse::json(503, "x"));
    GmailRequestPacer pacer(6000, 600, 60, std::nullopt);
    GmailClient client("t", &HttpSession::shared(), &pacer, server.url());
    for (int expected : {401, 403, 503}) {
        HttpResponse response = test::waitFor(client.perform(client.makeRequest({"profile"}), 1, Priority::Normal));
        EXPECT_EQ(response.status, expected);
    }
    EXPECT_EQ(server.requests().size(), 3);
}

TEST(GmailTransport, GetIsRetriedThreeTimesWithGrowingPauses)
{
    TestServer server;
    for (int i = 0; i < 3; ++i)
        server.enqueue("GET", "/gmail/v1/users/me/profile", rateLimit());
    PacerFixture fixture;
    GmailClient client("t", &HttpSession::shared(), &fixture.pacer, server.url());
    const GmailError error = expectGmailError(
        [&] { test::waitFor(client.perform(client.makeRequest({"profile"}), 5, Priority::Normal)); });
    EXPECT_EQ(error.kind(), GmailError::Kind::RateLimited);
    EXPECT_EQ(server.requests().size(), 3);

    // Each exchange was charged after sleeping out the pause recorded before it: at least 1 s, then
    // at least 2 s; the third pause (4 s) is recorded although the call then fails. (Only lower
    // bounds: a loaded machine may take longer, never shorter.)
    const auto ledger = fixture.ledger();
    const auto& charges = ledger["charges"];
    ASSERT_EQ(charges.size(), 3u);
    const double first = charges[0]["date"].get<double>();
    const double second = charges[1]["date"].get<double>();
    const double third = charges[2]["date"].get<double>();
    EXPECT_GE(second - first, 0.99);
    EXPECT_GE(third - second, 1.99);
    EXPECT_GE(ledger["limitedUntil"].get<double>() - third, 3.99);
}

TEST(GmailTransport, RateLimitThenSuccessReturnsTheAnswer)
{
    TestServer server;
    server.enqueue("GET", "/gmail/v1/users/me/profile", rateLimit("0"));
    server.enqueue("GET", "/gmail/v1/users/me/profile", ScriptedResponse::json(200, R"({"ok":true})"));
    PacerFixture fixture;
    GmailClient client("t", &HttpSession::shared(), &fixture.pacer, server.url());
    // A Retry-After of 0 still pauses for the 1-second back-off.
    HttpResponse response = test::waitFor(client.perform(client.makeRequest({"profile"}), 7, Priority::Normal));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    const auto charges = fixture.ledger()["charges"];
    ASSERT_EQ(charges.size(), 2u);
    EXPECT_EQ(charges[0]["units"], 7);
    EXPECT_EQ(charges[1]["units"], 7);
}

TEST(GmailTransport, WritesAreNeverSentTwice)
{
    TestServer server;
    const QByteArray reason = R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})";
    server.enqueue("POST", "/gmail/v1/users/me/messages/send", ScriptedResponse::json(403, reason));
    server.enqueue("POST", "/gmail/v1/users/me/threads/t1/modify", rateLimit("3"));
    PacerFixture fixture;
    GmailClient client("t", &HttpSession::shared(), &fixture.pacer, server.url());

    struct Case {
        QStringList path;
        double pause;
    } cases[] = {{{"messages", "send"}, 1.0}, {{"threads", "t1", "modify"}, 3.0}};
    for (const auto& c : cases) {
        HttpRequest request = client.makeRequest(c.path);
        request.method = "POST";
        const double before = json::referenceNow();
        const GmailError error = expectGmailError([&] { test::waitFor(client.perform(request, 10, Priority::Normal)); });
        EXPECT_EQ(error.kind(), GmailError::Kind::RateLimited);
        EXPECT_NEAR(fixture.ledger()["limitedUntil"].get<double>() - before, c.pause, 0.5);
        fixture.rewriteLimitedUntil(json::distantPast);
    }
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(GmailTransport, BatchIsRepeatedLikeAGet)
{
    TestServer server;
    server.enqueue("POST", "/batch", rateLimit("0"));
    server.enqueue("POST", "/batch", ScriptedResponse::json(200, "done"));
    PacerFixture fixture;
    GmailClient client("t", &HttpSession::shared(), &fixture.pacer, server.url());
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(server.url().toString() + "/batch");
    request.body = "x";
    HttpResponse response = test::waitFor(client.perform(request, 80, Priority::Normal));
    EXPECT_EQ(response.body, "done");
    EXPECT_EQ(server.requests("POST", "/batch").size(), 2);
}

TEST(GmailTransport, LongRetryAfterEndsTheReadAfterOneExchange)
{
    TestServer server;
    server.enqueue("GET", "/gmail/v1/users/me/profile", rateLimit("10"));
    PacerFixture fixture;
    GmailClient client("t", &HttpSession::shared(), &fixture.pacer, server.url());
    const GmailError error = expectGmailError(
        [&] { test::waitFor(client.perform(client.makeRequest({"profile"}), 1, Priority::Normal)); });
    EXPECT_EQ(error.kind(), GmailError::Kind::RateLimited);
    EXPECT_EQ(server.requests().size(), 1);
}

// A pause longer than a request waits ends the request with the moment Gmail's pause ends, so that
// the words can say how long; a request made meanwhile ends at once with the same moment, unsent.
// The pause is never longer than the pacer keeps: nothing holds the reader back longer than that.
TEST(GmailTransport, ALongPauseSaysWhenItEnds)
{
    using namespace std::chrono;
    struct Case {
        const char* name;
        QByteArray method;
        QStringList path;
        QByteArray retryAfter;
        double seconds;
    } cases[] = {
        {"a read", "GET", {"threads", "t1"}, "54", 54},
        {"a write", "POST", {"threads", "t1", "modify"}, "30", 30},
        {"longer than the pacer keeps", "GET", {"threads", "t1"}, "3600", GmailRequestPacer::longestPause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.enqueue(c.method, "/gmail/v1/users/me/" + c.path.join('/').toUtf8(), rateLimit(c.retryAfter));
        PacerFixture fixture;
        GmailClient client("t", &HttpSession::shared(), &fixture.pacer, server.url());
        HttpRequest request = client.makeRequest(c.path);
        request.method = c.method;
        const auto before = steady_clock::now();
        const GmailError error = expectGmailError([&] { test::waitFor(client.perform(request, 10, Priority::Normal)); });
        const auto after = steady_clock::now();
        EXPECT_EQ(error.kind(), GmailError::Kind::RateLimited);
        ASSERT_TRUE(error.heldUntil());
        // Bounds from both sides of the call, whatever time a loaded machine took for it.
        EXPECT_LE(*error.heldUntil(), after + milliseconds(static_cast<qint64>(c.seconds * 1000) + 1000));
        EXPECT_GE(*error.heldUntil(), before + milliseconds(static_cast<qint64>(c.seconds * 1000) - 1000));

        // Another request meanwhile: the same end, and nothing sent.
        server.clearRequests();
        const GmailError again = expectGmailError(
            [&] { test::waitFor(client.perform(client.makeRequest({"threads", "t2"}), 10, Priority::Normal)); });
        ASSERT_TRUE(again.heldUntil());
        EXPECT_LE(abs(duration_cast<milliseconds>(*again.heldUntil() - *error.heldUntil()).count()), 1000);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST(GmailTransport, TransportFailuresAndCancellation)
{
    TestServer server;
    ScriptedResponse truncated = ScriptedResponse::json(200, QByteArray(2000, 'x'));
    truncated.truncate = true;
    server.enqueue("GET", "/gmail/v1/users/me/profile", truncated);
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    // Qt sends an idempotent request once more when the connection closes before an answer.
    for (int i = 0; i < 4; ++i)
        server.enqueue("GET", "/gmail/v1/users/me/labels", dropped);
    GmailRequestPacer pacer(6000, 600, 60, std::nullopt);
    GmailClient client("t", &HttpSession::shared(), &pacer, server.url());
    EXPECT_THROW(test::waitFor(client.perform(client.makeRequest({"profile"}), 1, Priority::Normal)), UrlError);
    EXPECT_THROW(test::waitFor(client.perform(client.makeRequest({"labels"}), 1, Priority::Normal)), UrlError);

    server.clearRequests();
    Cancellation cancelled;
    cancelled.cancel();
    GmailClient cancelledClient("t", &HttpSession::shared(), &pacer, server.url(), cancelled);
    EXPECT_THROW(test::waitFor(cancelledClient.perform(cancelledClient.makeRequest({"profile"}), 1, Priority::Normal)),
                 CancellationError);
    EXPECT_TRUE(server.requests().isEmpty());
}
