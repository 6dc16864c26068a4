// A letter's remote images in a real engine, served over https by our loopback server: whatever
// the letter's styles and attributes say, every image it may load is asked for when it opens and
// none later, so its sender cannot learn how far, or when, it was read.
#include "LetterViewFixture.h"

#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "letterweb/MailWebPage.h"
#include "model/MailHTML.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QByteArray pixel()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

void pause(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The engine takes the loopback server's own certificate only when told so as it starts.
void acceptLoopbackCertificate()
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --ignore-certificate-errors");
}

// Answers every request with a one-pixel PNG, one the engine may keep for a day when `cacheable`.
void serveImages(TestServer& server, bool cacheable)
{
    server.setHandler([png = pixel(), cacheable](const RecordedRequest&) {
        ScriptedResponse response;
        response.headers.emplace_back("Content-Type", "image/png");
        if (cacheable)
            response.headers.emplace_back("Cache-Control", "public, max-age=86400");
        response.body = png;
        return std::optional<ScriptedResponse>(response);
    });
}

// The paths asked for, sorted and once each, as one line.
std::string requestedPaths(const TestServer& server)
{
    QStringList paths;
    for (const RecordedRequest& request : server.requests())
        paths.append(QString::fromLatin1(request.path));
    paths.sort();
    paths.removeDuplicates();
    return paths.join(u' ').toStdString();
}

}  // namespace

TEST(LetterImages, EveryImageLoadsWhenTheLetterOpensNoneWhileReading)
{
    if (letterweb::started())
        GTEST_SKIP() << "another test of this process started the engine";
    acceptLoopbackCertificate();
    TestServer server(TestServer::Transport::https);
    serveImages(server, false);
    const QString s = server.url().toString();

    // A tall letter whose sections are put off until scrolled to, in every way a letter can ask:
    // by inline style (plain, important, escaped), by its style sheet, and lazy images.
    const QStringList deferrals = {
        "content-visibility:auto", "content-visibility:auto !important", "\\63 ontent-visibility:auto", "",
    };
    QString letter = "<html><head><style>.late { content-visibility: auto; contain-intrinsic-size: auto 2000px }"
                     "</style></head><body><h1>Lettre</h1>";
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        const QString style = deferrals[i % deferrals.size()];
        const QString n = QString::number(i);
        letter += QString("<div class=\"%1\" style=\"%2\"><div style=\"height:2000px\">section %3</div>"
                          "<img loading=\"lazy\" src=\"%4/img/%3.png\" width=\"20\" height=\"20\" alt=\"\">"
                          "<table background=\"%4/cell/%3.png\"><tr><td style=\"background-image:url(%4/css/%3.png)\">"
                          "x</td></tr></table></div>")
                      .arg(style.isEmpty() ? "late" : "", style, n, s);
        paths << "/img/" + n + ".png" << "/cell/" + n + ".png" << "/css/" + n + ".png";
    }
    letter += "</body></html>";
    paths.sort();
    const std::string expected = paths.join(u' ').toStdString();
    std::optional<MailHTML> page = MailHTML::make(letter);
    ASSERT_TRUE(page);

    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(*page));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view, 30000));
    // Loaded: the page and everything it asked for while loading.
    ASSERT_TRUE(spinUntil([&] { return !view->webView()->mailPage()->isLoading(); }, 30000));
    EXPECT_EQ(view->webView()->mailPage()->url().scheme(), "veltrona-letter");
    EXPECT_EQ(requestedPaths(server), expected);

    // Read down to the end, a pane at a time, and back up: nothing more is asked for.
    QScrollBar* bar = window.area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20000);
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + window.area.viewport()->height());
        pause(50);
    }
    bar->setValue(0);
    pause(1000);
    EXPECT_EQ(requestedPaths(server), expected);
    EXPECT_EQ(server.requests().size(), paths.size());
}

// A letter's page is let go when the reader is far from it and made again when they come back:
// one that fetched remote images keeps its page while the letter is shown instead, so that its
// sender does not learn that, and when, it was read again.
TEST(LetterImages, ALetterReadAgainFetchesNothingAgain)
{
    if (letterweb::started())
        GTEST_SKIP() << "another test of this process started the engine";
    acceptLoopbackCertificate();
    TestServer server(TestServer::Transport::https);
    // Even with answers the engine may keep for a day.
    serveImages(server, true);
    const QString s = server.url().toString();

    PaneWindow window({640, 600});
    std::optional<MailHTML> withImage = MailHTML::make(
        QString("<p>Bonjour</p><img src=\"%1/suivi.png\" width=\"20\" height=\"20\" alt=\"\">").arg(s));
    ASSERT_TRUE(withImage);
    auto* letter = window.add(new HTMLLetterView(*withImage));
    // A letter without images far below it, and one more close to it.
    auto* far = window.add(new QWidget);
    far->setFixedHeight(10 * 600);
    auto* other = window.add(new HTMLLetterView(*MailHTML::make("<p>Une autre lettre</p>")));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*letter, 30000));
    ASSERT_TRUE(spinUntil([&] { return !letter->webView()->mailPage()->isLoading(); }, 30000));
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }, 10000));

    // Down to the other letter, many pane heights away, and back up.
    QScrollBar* bar = window.area.verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitForHeight(*other, 30000));
    pause(200);
    EXPECT_TRUE(letter->hasPage());
    bar->setValue(0);
    ASSERT_TRUE(spinUntil([&] { return letter->hasPage() && !letter->webView()->mailPage()->isLoading(); }, 30000));
    pause(1000);
    EXPECT_EQ(server.requests().size(), qsizetype(1)) << requestedPaths(server);

    // A page that fetched nothing is still let go far from the pane.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(spinUntil([&] { return other->hasPage() && other->skeleton()->isHidden(); }, 30000));
    bar->setValue(0);
    EXPECT_TRUE(spinUntil([&] { return !other->hasPage(); }, 10000));
}
