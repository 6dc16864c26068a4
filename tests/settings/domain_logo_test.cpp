/*
 * Exercises the logo service in steps: what counts as a usable key, which domain and key give an
 * address, how an address becomes an image, and how a view draws it. The download tests share a
 * fixture whose service points at a scripted server, so each one queues an answer for a path, asks
 * for the image, then compares the result with the cache and with the requests the server
 * recorded. The answer has to be queued before the request goes out. Since the fixture is built
 * anew for each test, request counts and cache revisions start from zero.
 */
#include "look/DomainLogoImage.h"
#include "store/DomainLogo.h"

#include "support/Async.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QImage>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Keys are built from the service's own prefix, so the tests hold whatever that prefix is.
QString prefix()
{
    return DomainLogoService::publishableKeyPrefix();
}

// The buffer writes straight into bytes, so the encoded image is complete there once save returns.
// One solid colour lets a single pixel tell a logo from its background.
QByteArray png(QSize size, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedResponse answer(int status, QByteArray contentType, QByteArray body)
{
    ScriptedResponse response;
    response.status = status;
    // An empty type sends no Content-Type from here, which the "no type" row below depends on.
    if (!contentType.isEmpty())
        response.headers = {{"Content-Type", contentType}};
    response.body = std::move(body);
    return response;
}

// The server is declared before the service because the service takes its address while being
// built; it also outlives the service on the way down.
struct LogoServer : ::testing::Test {
    TestServer server;
    DomainLogoService service{server.url()};
    QString key = prefix() + "test123";

    // Only for a domain the service accepts with this key: the optional is dereferenced without a
    // check.
    QUrl address(const QString& domain) { return *service.imageURL(domain, key); }
};

}  // namespace

TEST(DomainLogoKeys, PublishableFormAndWhatMayBeStored)
{
    // The row in capitals derives its expectation from this value: if the prefix has no lower-case
    // letters, p.toUpper() equals p and the key is accepted as typed; otherwise it is refused like
    // another prefix.
    const QString p = prefix();
    struct Case {
        QString typed;
        bool publishable;
        // Three outcomes: no value means refused, an empty string means switching off, anything
        // else is the trimmed key to store.
        std::optional<QString> stored;
    } cases[] = {
        {p, false, std::nullopt},                      // the bare prefix
        {p + "a", true, p + "a"},                      // the prefix and one more character
        {p + "abc ", false, p + "abc"},                // trailing blank: refused as is, trimmed to store
        {" " + p + "abc\n", false, p + "abc"},         // pasted with a blank and a line break
        {p + "ab\ncd", false, std::nullopt},           // inner line break
        {p + "ab cd", false, std::nullopt},            // inner blank
        {p + "ab\u00a0cd", false, std::nullopt},       // inner no-break space
        {"xx_abcdef", false, std::nullopt},            // another prefix
        {DomainLogoService::secretKeyPrefix() + "abcdef", false, std::nullopt},  // a secret key
        {p.toUpper() + "abcdef", p == p.toUpper(), p == p.toUpper() ? std::optional(p.toUpper() + "abcdef") : std::nullopt},
        {"", false, QString()},                        // empty: logos off
        {"  \n ", false, QString()},                   // blanks only: logos off
        {p + "\u0301", false, std::nullopt},           // the accent joins the underscore: 3 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // This check judges the text exactly as typed, while keyForSaving trims first. That is why
        // a trailing blank fails here and still yields a key to store on the next line.
        EXPECT_EQ(DomainLogoService::isPublishableKey(c.typed), c.publishable);
        EXPECT_EQ(DomainLogoService::keyForSaving(c.typed), c.stored);
    }
}

TEST(DomainLogoKeys, ImageAddressCarriesDomainAndKeyInOrder)
{
    const QUrl endpoint("https://logos.exemple.fr");
    // The key mixes characters with a meaning in a query. Left raw, the "&" would end the token at
    // "A+b" and start a second parameter, c, with the value "d/é".
    const QString key = prefix() + "A+b&c=d/é";
    const auto url = DomainLogoService::imageURL(endpoint, "societe.fr", key);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "logos.exemple.fr");
    EXPECT_EQ(url->path(), "/societe.fr");
    QStringList names;
    const QUrlQuery query(*url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        names << name;
    // Comparing lists checks the order too, and that no further parameter is sent.
    EXPECT_EQ(names, QStringList({"token", "size", "format", "fallback"}));
    EXPECT_EQ(query.queryItemValue("token", QUrl::FullyDecoded), key);
    EXPECT_EQ(query.queryItemValue("size"), "48");
    EXPECT_EQ(query.queryItemValue("format"), "png");
    EXPECT_EQ(query.queryItemValue("fallback"), "404");
    // The reserved characters of the key travel encoded, not as query syntax.
    EXPECT_FALSE(url->query(QUrl::FullyEncoded).contains("c=d"));

    // The key is part of the address: another key, another image.
    EXPECT_NE(DomainLogoService::imageURL(endpoint, "societe.fr", prefix() + "other"), url);
}

// The first three rows pair a good domain with an unusable key; the other six pair a good key with
// a domain that must not leave the machine, including a subdomain of a refused one and a bare IP
// address.
TEST(DomainLogoKeys, NoAddressWithoutAKeyOrForDomainsThatMayNotBeSent)
{
    const QUrl endpoint("https://logos.exemple.fr");
    const QString key = prefix() + "abc";
    struct Case {
        QString domain;
        QString key;
    } cases[] = {
        {"societe.fr", ""},
        {"societe.fr", prefix()},
        {"societe.fr", key + " "},
        {"gmail.com", key},
        {"mail.gmail.com", key},
        {"societe.example", key},
        {"intranet.local", key},
        {"10.0.0.1", key},
        {"", key},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DomainLogoService::imageURL(endpoint, c.domain, c.key)) << c.domain.toStdString() << " / " << c.key.toStdString();
    // The counter-check: the same endpoint does give an address for a good pair, so the refusals
    // above come from the domain or the key.
    EXPECT_TRUE(DomainLogoService::imageURL(endpoint, "societe.fr", key));
}

TEST_F(LogoServer, RequestIsAPlainGetOfTheAddress)
{
    server.enqueue("GET", "/societe.fr", answer(200, "image/png", png({48, 48})));
    const auto image = test::waitFor(service.image(address("societe.fr")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(48, 48));
    // Taken without a filter, so a stray request to another path would also break the count.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/societe.fr");
    EXPECT_EQ(requests[0].queryValue("token"), key);
    // The key travels in the token parameter alone; no credentials or cookies go with it.
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_FALSE(requests[0].header("Cookie"));
    EXPECT_TRUE(requests[0].body.isEmpty());
}

TEST_F(LogoServer, SimultaneousAskersShareOneDownload)
{
    // One answer for three askers: a second download would find nothing queued.
    server.enqueue("GET", "/societe.fr", answer(200, "image/png", png({48, 48})));
    QList<int> revisions;
    QObject::connect(&service, &DomainLogoService::imageStored, [&](int revision) { revisions << revision; });
    const QUrl url = address("societe.fr");
    std::optional<QImage> first, second, third;
    // The coroutine keeps using the lambda's captures and its reference parameter after it
    // suspends, so ask, url and the three results must stay alive until all have finished. QCoro
    // tasks start running when called, so all three have asked before the event loop turns.
    auto ask = [&](std::optional<QImage>& into) -> QCoro::Task<void> { into = co_await service.image(url); };
    auto a = ask(first);
    auto b = ask(second);
    auto c = ask(third);
    ASSERT_TRUE(spinUntil([&] { return first && second && third; }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(*first, *third);
    // One stored image means one signal, carrying the new revision, however many callers waited
    // for it.
    EXPECT_EQ(revisions, QList<int>({1}));
    EXPECT_EQ(service.cacheRevision(), 1);
    EXPECT_TRUE(service.cachedImage(url));

    // Later askers are served from memory.
    EXPECT_TRUE(test::waitFor(service.image(url)));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(LogoServer, FailedAnswersLeaveNothingAndAreAskedAgain)
{
    // Each row spoils one thing. The 404 and 500 rows carry a valid PNG, so the status alone must
    // refuse them, and the type rows do the same for the type, which has to match in lower case.
    // The 40 bytes of the truncated image hold the 8-byte signature, the 25-byte header chunk and
    // 7 bytes more, so the size can be read but the pixels cannot. The oversized image passes the
    // limit by one pixel in width only, so the limit applies to a side, not to the area.
    struct Case {
        const char* name;
        ScriptedResponse response;
    } cases[] = {
        {"404", answer(404, "image/png", png({48, 48}))},
        {"500", answer(500, "image/png", png({48, 48}))},
        {"jpeg type", answer(200, "image/jpeg", png({48, 48}))},
        {"type in capitals", answer(200, "IMAGE/PNG", png({48, 48}))},
        {"no type", answer(200, "", png({48, 48}))},
        {"not an image", answer(200, "image/png", "<html>pas une image</html>")},
        {"empty body", answer(200, "image/png", "")},
        {"truncated image", answer(200, "image/png", png({48, 48}).left(40))},
        {"far too large", answer(200, "image/png", png({DomainLogoService::maximumImageSide + 1, 8}))},
        {"dropped connection", [] { ScriptedResponse r; r.dropConnection = true; return r; }()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row keeps the revision at zero and the cache empty; the server is
        // shared, so its record is cleared instead.
        DomainLogoService fresh(server.url());
        const QUrl url = *fresh.imageURL("societe.fr", key);
        server.clearRequests();
        server.enqueue("GET", "/societe.fr", c.response);
        EXPECT_FALSE(test::waitFor(fresh.image(url)));
        // (The network layer itself may try a dropped GET once more.)
        const qsizetype afterFailure = server.requests("GET", "/societe.fr").size();
        EXPECT_FALSE(fresh.cachedImage(url));
        EXPECT_EQ(fresh.cacheRevision(), 0);
        // Failures are not remembered: the next asker sends the request again.
        server.enqueue("GET", "/societe.fr", answer(200, "image/png", png({48, 48})));
        EXPECT_TRUE(test::waitFor(fresh.image(url)));
        // Counted from afterFailure, not from 1: if a dropped GET was tried twice, the total here
        // must be 3.
        EXPECT_EQ(server.requests("GET", "/societe.fr").size(), afterFailure + 1);
        EXPECT_EQ(fresh.cacheRevision(), 1);
    }
}

TEST_F(LogoServer, ParametersOfThePngTypeAreAccepted)
{
    // Only the part before the semicolon has to be image/png.
    server.enqueue("GET", "/societe.fr", answer(200, "image/png; charset=binary", png({48, 48})));
    EXPECT_TRUE(test::waitFor(service.image(address("societe.fr"))));
}

TEST_F(LogoServer, ImageViewShowsTheLogoAndAViewThatGoesEarlyStillFillsTheCache)
{
    server.enqueue("GET", "/societe.fr", answer(200, "image/png", png({96, 48}, Qt::blue)));
    server.enqueue("GET", "/autre.fr", answer(200, "image/png", png({48, 48})));
    DomainLogoImage view(address("societe.fr"), &service);
    view.resize(20, 20);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.image().has_value(); }));
    // Scaled to fit the frame, centred, aspect kept: a 20 x 10 band across the middle.
    const QImage drawn = view.grab().toImage();
    // 96 x 48 scaled by 20/96 gives 20 x 10, centred on rows 5 to 14: row 10 lies inside the band
    // and row 2 above it.
    EXPECT_EQ(drawn.pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_NE(drawn.pixelColor(10, 2), QColor(Qt::blue));

    auto early = std::make_unique<DomainLogoImage>(address("autre.fr"), &service);
    early->show();
    // The view goes before the event loop turns again, so no answer can have reached it. The
    // download therefore has to belong to the service for the cache to fill.
    early.reset();
    ASSERT_TRUE(spinUntil([&] { return service.cachedImage(address("autre.fr")).has_value(); }));
}

TEST_F(LogoServer, NoKeyOrNoEligibleDomainSendsNothing)
{
    struct Case {
        QString domain;
        QString key;
    } cases[] = {
        {"societe.fr", ""}, {"societe.fr", prefix()}, {"societe.fr", key + "\n"}, {"gmail.com", key}, {"intranet.local", key},
    };
    DomainLogoImage* shown = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain.toStdString() + " / " + c.key.toStdString());
        // What a host does: an image view only for an address; none here, so nothing is asked.
        const std::optional<QUrl> url = service.imageURL(c.domain, c.key);
        EXPECT_FALSE(url);
        // Reached only if an address was wrongly given; the view's request would then show up in
        // the count at the end.
        if (url) {
            shown = new DomainLogoImage(*url, &service);
            shown->show();
        }
    }
    // One eligible request afterwards is the first and only one the server sees.
    server.enqueue("GET", "/societe.fr", answer(200, "image/png", png({48, 48})));
    EXPECT_TRUE(test::waitFor(service.image(address("societe.fr"))));
    EXPECT_EQ(server.requests().size(), 1);
    delete shown;
}

TEST_F(LogoServer, ALogoLeftOutOfTheImageCacheComesBackFromTheKeptAnswers)
{
    // One more logo than the image cache holds pushes the first one out of it.
    const QByteArray logo = png({48, 48});
    // The bound is inclusive, so this makes one domain more than the limit: with a limit of 3, d0
    // to d3.
    for (int i = 0; i <= DomainLogoService::cacheCountLimit; ++i)
        server.enqueue("GET", QString("/d%1.fr").arg(i).toUtf8(), answer(200, "image/png", logo));
    // Each logo is awaited before the next is asked for, so d0 is the oldest entry when the cache
    // overflows.
    for (int i = 0; i <= DomainLogoService::cacheCountLimit; ++i)
        ASSERT_TRUE(test::waitFor(service.image(address(QString("d%1.fr").arg(i)))));
    ASSERT_FALSE(service.cachedImage(address("d0.fr"))) << "the image cache kept more than its limit";
    EXPECT_TRUE(test::waitFor(service.image(address("d0.fr"))));
    // Still the one request from the first round: the second ask was answered without the server.
    EXPECT_EQ(server.requests("GET", "/d0.fr").size(), 1);
    EXPECT_TRUE(service.cachedImage(address("d0.fr")));
}
