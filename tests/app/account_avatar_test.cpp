// The account button's picture: fetched through the store's fetcher, decoded off the GUI thread,
// the placeholder kept for anything that is not a usable picture.
#include "sidebar/AccountMenu.h"
#include "support/Async.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedResponse picture(QByteArray body)
{
    ScriptedResponse response;
    response.headers.emplace_back("Content-Type", "image/png");
    response.body = std::move(body);
    return response;
}

}  // namespace

TEST(AccountAvatar, APictureReplacesThePlaceholderAndAnythingElseKeepsIt)
{
    TestServer server;
    AccountButton button;
    // The loopback server speaks plain http.
    button.setPhotoFetcher(AccountPhotoFetcher(&HttpSession::shared(), {QStringLiteral("http")}));
    button.resize(188, 36);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    // A 20000 × 1 picture is refused from its header, before any pixel is decoded.
    QByteArray huge = png(QSize(20000, 1), Qt::red);
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool shown;
    } cases[] = {
        {"a wide picture", picture(png(QSize(96, 64), Qt::red)), true},
        {"not a picture", picture("not a png"), false},
        {"an absurd size", picture(huge), false},
        {"a square picture", picture(png(QSize(48, 48), Qt::blue)), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray path = "/photo" + QByteArray::number(++n);
        server.enqueue("GET", path, c.response);
        QUrl url = server.url();
        url.setPath(QString::fromLatin1(path));
        QSignalSpy settled(&button, &AccountButton::photoSettled);
        button.setPhotoURL(url);
        EXPECT_FALSE(button.photo()) << c.name;  // a new address starts from the placeholder
        ASSERT_TRUE(settled.wait(5000)) << c.name;
        EXPECT_EQ(server.requests("GET", path).size(), 1) << c.name;
        EXPECT_EQ(button.photo().has_value(), c.shown) << c.name;
        if (button.photo()) {
            EXPECT_EQ(button.photo()->deviceIndependentSize(), QSizeF(24, 24)) << c.name;
        }
    }
    // No address: the placeholder.
    button.setPhotoURL(std::nullopt);
    EXPECT_FALSE(button.photo());
}
