/*
 * Checks the batch format on both sides without a server. Two GET requests are wrapped and the
 * resulting body is compared byte for byte, then hand-written answers are decoded into parts. The
 * expected number of parts is passed to the decoder, because an answer with a part too few or too
 * many could give a thread another one's data. Any deviation has to fail the batch as a whole with
 * a UrlError.
 */
#include "gmail/Gmail.h"
#include "gmail/GmailBatch.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// When nothing is thrown, the failure is recorded and `Unknown` returned, so the caller's
// comparison has a value to work on. Exceptions of other types are not caught and fail the test by
// themselves.
UrlError::Code urlErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const UrlError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no UrlError";
    return UrlError::Code::Unknown;
}

// A part holds two header blocks: its own, then after a blank line the status line and headers of
// the enclosed answer. The body ends with a line break, so a delimiter can follow directly.
QByteArray okPart(const QByteArray& body)
{
    return "Content-Type: application/http\r\nContent-ID: <response-x>\r\n\r\n"
           "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
           + body + "\r\n";
}

}  // namespace

TEST(GmailBatch, RequestWrapsEachGet)
{
    // No pacer is given, since the client only builds requests here and sends none.
    GmailClient client("tok", &HttpSession::shared(), nullptr);
    const HttpRequest first = client.makeRequest({"threads", "a1"}, {{"format", "metadata"}, {"q", "x+y"}});
    const HttpRequest second = client.makeRequest({"threads", "b2"});
    const HttpRequest batch = GmailBatch::request({first, second}, "tok", GmailClient::defaultApiHost());

    EXPECT_EQ(batch.method, "POST");
    EXPECT_EQ(batch.url.toString(), "https://gmail.googleapis.com/batch");
    EXPECT_EQ(batch.header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(batch.timeout.count(), 60000);

    const QByteArray contentType = batch.header("Content-Type").value_or("");
    // The boundary differs from batch to batch, so its form is checked and the value captured to
    // build the expected body.
    static const QRegularExpression pattern(
        "^multipart/mixed; boundary=(veltrona-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$");
    const auto match = pattern.match(QString::fromLatin1(contentType));
    ASSERT_TRUE(match.hasMatch()) << contentType.toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();

    // The enclosed request line has a path but no host. The plus sign of "x+y" is sent as %2B,
    // because a bare plus in a query can be read as a space. Only the last delimiter carries the
    // two closing dashes.
    const QByteArray expected = "--" + boundary + "\r\n" + "Content-Type: application/http\r\n\r\n"
        + "GET /gmail/v1/users/me/threads/a1?format=metadata&q=x%2By HTTP/1.1\r\n\r\n\r\n"
        + "--" + boundary + "\r\n" + "Content-Type: application/http\r\n\r\n"
        + "GET /gmail/v1/users/me/threads/b2 HTTP/1.1\r\n\r\n\r\n"
        + "--" + boundary + "--\r\n";
    EXPECT_EQ(batch.body, expected);

    const HttpRequest again = GmailBatch::request({first, second}, "tok", GmailClient::defaultApiHost());
    EXPECT_NE(again.header("Content-Type"), batch.header("Content-Type"));
}

TEST(GmailBatch, RequestRefusesEnclosedRequestsWithoutLocation)
{
    // A default request has no URL, so there is no path to write in its request line.
    HttpRequest empty;
    EXPECT_EQ(urlErrorOf([&] { GmailBatch::request({empty}, "t", GmailClient::defaultApiHost()); }),
              UrlError::Code::BadUrl);
}

TEST(GmailBatch, DecodesPartsInOrder)
{
    // Text before the first delimiter and after the last is ignored. In the third part the later
    // of two equal header names wins, whatever its case, so "x-dup" gives "two" without its
    // spaces. The line without a colon is skipped.
    const QByteArray body = "preamble\r\n--b1\r\n" + okPart(R"({"id":"a"})") + "--b1\r\n"
        + "Content-Type: application/http\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n\r\n" + "--b1\r\n"
        + "Content-Type: application/http\r\n\r\nHTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\n"
          "X-Dup: one\r\nx-dup:  two \r\nno colon here\r\n\r\n{}\r\n"
        + "--b1--\r\nepilogue";
    // The type and parameter names are written in mixed case, another parameter comes first and
    // the boundary is quoted. All of this is valid and must be accepted.
    const auto parts = GmailBatch::decode(body, QString("Multipart/Mixed; charset=x; BOUNDARY=\"b1\""), 3);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].status, 200);
    EXPECT_EQ(parts[0].body, R"({"id":"a"})");
    EXPECT_EQ(parts[0].headers.value("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(parts[1].status, 404);
    EXPECT_TRUE(parts[1].headers.isEmpty());
    EXPECT_TRUE(parts[1].body.isEmpty());
    EXPECT_EQ(parts[2].status, 429);
    EXPECT_EQ(parts[2].headers.value("retry-after"), "7");
    EXPECT_EQ(parts[2].headers.value("x-dup"), "two");
    EXPECT_EQ(parts[2].body, "{}");

    // The same answer with LF line ends decodes to the same parts.
    QByteArray lf = body;
    lf.replace("\r\n", "\n");
    const auto lfParts = GmailBatch::decode(lf, QString("multipart/mixed; boundary=b1"), 3);
    ASSERT_EQ(lfParts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lfParts[i].status, parts[i].status);
        EXPECT_EQ(lfParts[i].headers, parts[i].headers);
        EXPECT_EQ(lfParts[i].body, parts[i].body);
    }
}

TEST(GmailBatch, DeviationsFailTheWholeBatch)
{
    // Valid for exactly two parts, so a case that uses it unchanged can fail only through its
    // content type or its count. The stray bytes of the UTF-8 case come after the closing
    // delimiter and still spoil the batch.
    const QByteArray good = "--b\r\n" + okPart("{}") + "--b\r\n" + okPart("{}") + "--b--\r\n";
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> contentType;
        int count;
    } cases[] = {
        {"no content type", good, std::nullopt, 2},
        {"related", good, QString("multipart/related; boundary=b"), 2},
        {"space before semicolon", good, QString("multipart/mixed ; boundary=b"), 2},
        {"no boundary", good, QString("multipart/mixed"), 2},
        {"empty boundary", good, QString("multipart/mixed; boundary=\"\""), 2},
        {"too few parts", good, QString("multipart/mixed; boundary=b"), 3},
        {"too many parts", good, QString("multipart/mixed; boundary=b"), 1},
        {"no closing delimiter", "--b\r\n" + okPart("{}") + "--b\r\n" + okPart("{}"), QString("multipart/mixed; boundary=b"), 2},
        {"invalid utf-8", good + "\xff\xfe", QString("multipart/mixed; boundary=b"), 2},
        {"no blank line", "--b\r\nContent-Type: application/http\r\n--b--\r\n", QString("multipart/mixed; boundary=b"), 1},
        {"no status line", "--b\r\nX: y\r\n\r\nhello\r\n\r\n\r\n--b--\r\n", QString("multipart/mixed; boundary=b"), 1},
        {"lower-case http", "--b\r\nX: y\r\n\r\nhttp/1.1 200 OK\r\n\r\n\r\n--b--\r\n", QString("multipart/mixed; boundary=b"), 1},
        {"status not a number", "--b\r\nX: y\r\n\r\nHTTP/1.1 OK\r\n\r\n\r\n--b--\r\n", QString("multipart/mixed; boundary=b"), 1},
        {"status line alone", "--b\r\nX: y\r\n\r\nHTTP/1.1\r\n\r\n\r\n--b--\r\n", QString("multipart/mixed; boundary=b"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlErrorOf([&] { GmailBatch::decode(c.body, c.contentType, c.count); }),
                  UrlError::Code::CannotParseResponse)
            << c.name;
}
