// The account picture's fetch: https only, 1 MB at most, images only, nothing on any failure.
#include "store/AccountPhoto.h"

#include "support/Async.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

ScriptedResponse image(QByteArray body, QByteArray type = "image/png")
{
    ScriptedResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", type);
    response.body = std::move(body);
    return response;
}

}  // namespace

TEST(AccountPhoto, OnlyHttpsAddressesOfAHostAreAskedFor)
{
    TestServer server;
    const AccountPhotoFetcher fetcher;
    struct Case {
        const char* url;
        bool admitted;
    } cases[] = {
        {"https://lh3.googleusercontent.com/a/photo", true},
        {"http://lh3.googleusercontent.com/a/photo", false},
        {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
        {"https:///nohost", false},
        {"https://user:pass@lh3.googleusercontent.com/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fetcher.admits(QUrl(QString::fromLatin1(c.url))), c.admitted) << c.url;

    // A plain-http address of a server that would answer is never requested.
    server.enqueue("GET", "/photo", image("png bytes"));
    QUrl url = server.url();
    url.setPath("/photo");
    EXPECT_EQ(test::waitFor(fetcher.fetch(url)), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(AccountPhoto, AnswersOtherThanASmallImageGiveNothing)
{
    TestServer server;
    // The loopback server speaks plain http; the rule under test here is the answer's.
    const AccountPhotoFetcher fetcher(&HttpSession::shared(), {QStringLiteral("http")});
    const QByteArray limit(AccountPhotoFetcher::maximumBytes, 'x');
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    ScriptedResponse truncated = image("0123456789");
    truncated.truncate = true;
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"a png", image("png bytes"), QByteArray("png bytes")},
        {"a jpeg with parameters", image("jpeg", "Image/JPEG; q=1"), QByteArray("jpeg")},
        {"exactly the limit", image(limit), limit},
        {"one byte over the limit", image(limit + "y"), std::nullopt},
        {"not found", ScriptedResponse::text(404, "absent"), std::nullopt},
        {"an error page with status 200", ScriptedResponse::text(200, "<html>"), std::nullopt},
        {"an empty image", image(""), std::nullopt},
        {"a dropped connection", dropped, std::nullopt},
        {"a cut body", truncated, std::nullopt},
    };
    for (const Case& c : cases) {
        server.enqueue("GET", "/photo", c.response);
        QUrl url = server.url();
        url.setPath("/photo");
        const std::optional<QByteArray> got = test::waitFor(fetcher.fetch(url));
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            EXPECT_TRUE(*got == *c.expected) << c.name;
        }
    }
}

TEST(AccountPhoto, ACancelledFetchGivesNothing)
{
    TestServer server;
    const AccountPhotoFetcher fetcher(&HttpSession::shared(), {QStringLiteral("http")});
    server.enqueue("GET", "/photo", image("png bytes"));
    QUrl url = server.url();
    url.setPath("/photo");
    Cancellation cancellation;
    cancellation.cancel();
    EXPECT_EQ(test::waitFor(fetcher.fetch(url, cancellation)), std::nullopt);
}
