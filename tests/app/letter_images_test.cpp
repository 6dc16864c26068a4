// A letter's remote images in a real engine, served over https by our loopback server: whatever
// the letter's styles and attributes say, every image it may load is asked for when it opens and
// none later, so its sender cannot learn how far, or when, it was read.
#include "LetterViewFixture.h"

#include "letters/HTMLLetterView.h"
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
    // The engine takes the loopback server's own certificate only when told so as it starts.
    if (letterweb::started())
        GTEST_SKIP() << "another test of this process started the engine";
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --ignore-certificate-errors");

    TestServer server(TestServer::Transport::https);
    const QByteArray png = pixel();
    server.setHandler([png](const RecordedRequest&) {
        ScriptedResponse response;
        response.headers.emplace_back("Content-Type", "image/png");
        response.body = png;
        return std::optional<ScriptedResponse>(response);
    });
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
