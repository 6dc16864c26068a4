// The HTML letter view in a real engine: no letter script runs, nothing but allowed images
// leaves, links open only through the link rule, and the page's height sizes the view.
#include "BlueLetter.h"
#include "LetterViewFixture.h"

#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Shows letters in a real web engine inside a scrolling pane and checks from outside what the page
// did: which links reached the recording opener, which requests reached a loopback server, which
// heights were reported. A click starts work in the engine that ends later, so the link tests
// click this address last and wait until the opener has it; what stands before it in the list is
// the whole answer to the earlier click. The later tests follow the height from the message
// handler to the view's size, the pane's scrolling and the release of pages far from what is
// shown.
const char fence[] = "https://fence.exemple.fr/";

// What each hostile piece does when a script runs: marks the page and calls the loopback server.
QString mark(const QString& tag, const QUrl& server)
{
    // Leaves three traces, so that one blocked way does not hide a script that ran. The script
    // uses single quotes only, which lets it stand inside a double-quoted attribute such as
    // onload. Tag "svg" gives the marker svg, the title svg and a request for /svg.
    return QString("document.documentElement.setAttribute('data-marker','%1');"
                   "document.title='%1';"
                   "new Image().src='%2/%1';")
        .arg(tag, server.toString());
}

// One page and all that may come of it. The cases fill it by position, so the order of the fields
// matters; the last one has a default and is given by the form case alone.
struct Hostile {
    const char* name;
    QString body;
    QString head;
    // The id of the element, not a selector. Empty means that the page has to try its trick
    // without any help.
    QString click;                // element to click, if any
    // Compared as a whole and in order: an address opened twice fails as much as a missing one.
    QList<QUrl> opened;           // what the opener must receive (before the fence)
    // Must equal the address that navigationRefused carries. Unset means that no refusal is waited
    // for, not that one would fail the test.
    std::optional<QUrl> refusal;  // a navigation the page attempts by itself
    // When true, the run under the policy skips the wait for the signal, which would otherwise
    // last its full ten seconds and fail.
    bool refusedOnlyWithoutPolicy = false;  // the page's own policy stops it before it is a navigation
};

}  // namespace

// Eight pages run twice, with and without the page's policy, so sixteen runs. Each has its own
// window and recorder; only the server is shared.
TEST(LetterWebView, HostilePageRunsNothingAndReachesNothing)
{
    TestServer server;
    const QUrl base = server.url();
    const QString s = base.toString();
    // Put ahead of the hostile markup in the body, so that nothing left open or tall there can
    // swallow the link or push it away.
    const QString fenceLink = QString("<p><a id=\"fence\" href=\"%1\">fin</a></p>").arg(fence);
    // The second body tag in the event handlers case is deliberate: an HTML parser adds its
    // attributes to the body already open, so onload lands on the real one. The image source
    // "data:," holds no picture and fires onerror without any network.
    Hostile cases[] = {
        {"inline script", "<p>Bonjour</p><script>" + mark("script", base) + "</script>", {}, {}, {}, {}},
        {"event handlers",
         "<body onload=\"" + mark("onload", base) + "\"><img src=\"data:,\" onerror=\"" + mark("onerror", base)
             + "\"><svg onload=\"" + mark("svg", base) + "\"></svg><div id=\"t\" style=\"height:40px\" onclick=\""
             + mark("onclick", base) + "\" onmouseover=\"" + mark("over", base) + "\">zone</div>",
         {}, "t", {}, {}},
        {"javascript link", "<a id=\"t\" href=\"javascript:" + mark("jslink", base) + "\">lien</a>", {}, "t", {}, {}},
        {"meta refresh", "<p>Attends</p>", "<meta http-equiv=\"refresh\" content=\"0;url=" + s + "/refresh\">", {}, {},
         QUrl(s + "/refresh")},
        {"form", "<form action=\"" + s + "/form\" method=\"post\"><input name=\"a\" value=\"b\"><input id=\"t\" type=\"submit\" value=\"Envoyer\"></form>",
         {}, "t", {}, QUrl(s + "/form"), true},
        {"target link", "<a id=\"t\" target=\"_blank\" href=\"" + s + "/target\">nouvelle fenêtre</a>", {}, "t",
         {QUrl(s + "/target")}, {}},
        {"ping on click", "<a id=\"t\" ping=\"" + s + "/ping\" href=\"https://exemple.fr/lu\">suivi</a>", {}, "t",
         {QUrl("https://exemple.fr/lu")}, {}},
        {"remote resources",
         "<img src=\"" + s + "/img.png\"><link rel=\"stylesheet\" href=\"" + s + "/style.css\"><iframe src=\"" + s
             + "/frame\"></iframe><object data=\"" + s + "/object\"></object><video src=\"" + s + "/video\"></video>"
             "<link rel=\"prefetch\" href=\"" + s + "/prefetch\"><div style=\"background:url(" + s + "/bg.png)\">fond</div>",
         "<style>@import url(" + s + "/import.css);</style>", {}, {}, {}},
    };
    // In the letter view (the page under its policy), and as a bare page straight in the web view:
    // the engine's own settings, filter and navigation rule hold without the policy too.
    for (const bool withPolicy : {true, false})
        for (const Hostile& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withPolicy ? " (letter view)" : " (bare page)"));
            // The server outlives the runs, so a request left from one case would be counted
            // against the next.
            server.clearRequests();
            // Declared before the window and so destroyed after it: the recorder is still there
            // while the page that holds its opener goes away.
            RecordingOpener recorder;
            PaneWindow window({640, 700});
            MailBodyWebView* web = nullptr;
            std::unique_ptr<QSignalSpy> refused;
            if (withPolicy) {
                auto* view = window.add(new HTMLLetterView(letterPage(fenceLink + c.body, c.head), recorder.opener()));
                ASSERT_TRUE(window.show());
                web = view->webView();
                // The web view is asked for only after show(), and the spy is set before the wait
                // for the height: the meta refresh acts by itself during that wait, and a spy
                // misses what was emitted before it existed.
                refused = std::make_unique<QSignalSpy>(web->mailPage(), &MailWebPage::navigationRefused);
                ASSERT_TRUE(waitForHeight(*view));
            } else {
                web = window.add(new MailBodyWebView);
                web->mailPage()->setOpener(recorder.opener());
                // No letter view sizes this page to its content, so it needs a height of its own
                // for the click targets to be laid out and reachable.
                web->setMinimumHeight(500);
                ASSERT_TRUE(window.show());
                refused = std::make_unique<QSignalSpy>(web->mailPage(), &MailWebPage::navigationRefused);
                // Has to watch before loadDocument() is called, or the end of a quick load could
                // be missed and the wait below would run out.
                QSignalSpy loaded(web->mailPage(), &QWebEnginePage::loadFinished);
                web->mailPage()->loadDocument(QUuid::createUuid(), ("<!doctype html><html><head>" + c.head + "</head><body>"
                                                                        + fenceLink + c.body + "</body></html>")
                                                                           .toUtf8());
                ASSERT_TRUE(spinUntil([&] { return !loaded.isEmpty(); }, 20000));
            }
            MailWebPage* page = web->mailPage();
            ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
            // Noted once loading is over, as the address the page must still have after all the
            // clicks.
            const QUrl letterUrl = page->url();
            EXPECT_EQ(letterUrl.scheme(), "veltrona-letter");
            if (!c.click.isEmpty())
                clickInPage(web, elementCentre(page, c.click));
            // The meta refresh is waited for in both runs, the form only in the bare one, where
            // the submission gets as far as the navigation rule.
            if (c.refusal && !(withPolicy && c.refusedOnlyWithoutPolicy)) {
                EXPECT_TRUE(spinUntil([&] { return refused->contains(QVariantList{*c.refusal}); }, 10000));
            }
            // Everything the click could start is decided before the next click is.
            clickInPage(web, elementCentre(page, "fence"));
            ASSERT_TRUE(spinUntil([&] { return recorder.opened->contains(QUrl(fence)); }, 10000));

            // For "target link" this becomes the server's /target and then the fence; for "inline
            // script" the fence alone.
            QList<QUrl> expected = c.opened;
            expected << QUrl(fence);
            EXPECT_EQ(*recorder.opened, expected);
            // Asked by the test's own script, which gets an answer although the letter's scripts
            // may not run. An attribute that was never set reads as null.
            EXPECT_TRUE(inScriptWorld(page, "document.documentElement.getAttribute('data-marker')").isNull());
            EXPECT_EQ(inScriptWorld(page, "document.title").toString(), QString());
            EXPECT_EQ(page->url(), letterUrl);
            // The path in the message names the piece that got through, for example /onerror or
            // /bg.png.
            for (const RecordedRequest& request : server.requests())
                ADD_FAILURE() << "request left the page: " << request.method.constData() << " " << request.path.constData();
        }
}

// Unlike the test above, this one also proves that the filter is not simply blocking everything:
// the embedded image has to load while its remote neighbour does not.
TEST(LetterWebView, OnlyTheLettersOwnImagesLoadWithoutThePagePolicyToo)
{
    // The same page with no policy of its own: the engine's own filter still lets nothing out.
    TestServer server;
    const QString s = server.url().toString();
    RecordingOpener recorder;
    PaneWindow window;
    auto* web = new MailBodyWebView;
    web->mailPage()->setOpener(recorder.opener());
    web->setMinimumHeight(200);
    window.add(web);
    ASSERT_TRUE(window.show());
    QSignalSpy loaded(web->mailPage(), &QWebEnginePage::loadFinished);
    web->mailPage()->loadDocument(QUuid::createUuid(),
                                  QString("<!doctype html><html><head><link rel=\"stylesheet\" href=\"" + s + "/style.css\">"
                                  "<link rel=\"icon\" href=\"" + s + "/favicon.ico\"></head><body>"
                                  "<img id=\"remote\" src=\"" + s + "/img.png\"><iframe src=\"" + s + "/frame\"></iframe>"
                                  "<img id=\"embedded\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACwAAAAAAQABAAA=\">"
                                  "<script>new Image().src='" + s + "/script';</script>"
                                  "<form action=\"" + s + "/form\" method=\"post\"><input name=\"a\" value=\"b\">"
                                  "<input id=\"submit\" type=\"submit\" value=\"Envoyer\"></form>"
                                  "</body></html>")
                                      .toUtf8());
    QSignalSpy refused(web->mailPage(), &MailWebPage::navigationRefused);
    ASSERT_TRUE(spinUntil([&] { return !loaded.isEmpty(); }, 20000));
    // The load has to end well although the style sheet, frame and image in it were blocked.
    EXPECT_TRUE(loaded.first().first().toBool());
    // Without the page's own policy the form reaches the navigation rule, which refuses it.
    clickInPage(web, elementCentre(web->mailPage(), "submit"));
    EXPECT_TRUE(spinUntil([&] { return refused.contains(QVariantList{QUrl(s + "/form")}); }, 10000));
    EXPECT_TRUE(recorder.opened->isEmpty());
    // naturalWidth is the picture's own width and stays 0 for one that never loaded, so 1 against
    // 0 tells the two images apart whatever their layout.
    EXPECT_EQ(inScriptWorld(web->mailPage(), "document.getElementById('embedded').naturalWidth").toInt(), 1);
    EXPECT_EQ(inScriptWorld(web->mailPage(), "document.getElementById('remote').naturalWidth").toInt(), 0);
    for (const RecordedRequest& request : server.requests())
        ADD_FAILURE() << "request left the page: " << request.method.constData() << " " << request.path.constData();
}

// Twelve links stand in one page and are clicked in turn: five must open, seven must not. The page
// has to stay where it is after each click, or the next link would no longer be there.
TEST(LetterWebView, LinkClicksOpenOnlyWebAddresses)
{
    struct Case {
        QString href;
        QString target;
        std::optional<QUrl> opened;
    } cases[] = {
        {"https://exemple.fr/a?b=c#d", "", QUrl("https://exemple.fr/a?b=c#d")},
        {"http://exemple.fr/", "", QUrl("http://exemple.fr/")},
        {"HTTPS://Exemple.FR/Page", "", QUrl("https://exemple.fr/Page")},
        {"https://exemple.fr/nouvelle", "_blank", QUrl("https://exemple.fr/nouvelle")},
        {"https://exemple.fr/cadre", "cadre", QUrl("https://exemple.fr/cadre")},
        {"mailto:ami@exemple.fr", "", std::nullopt},
        {"ftp://exemple.fr/fichier", "", std::nullopt},
        {"file:///etc/passwd", "", std::nullopt},
        {"javascript:void(0)", "", std::nullopt},
        {"data:text/html,bonjour", "", std::nullopt},
        {"tel:+33100000000", "", std::nullopt},
        {"relatif/page", "", std::nullopt},
    };
    RecordingOpener recorder;
    // Each link gets its place in the table as its id, l0 to l11, worked out from the address of
    // the element; the loops must therefore go by reference, since a copy has no place in the
    // array.
    QString body;
    for (const Case& c : cases)
        body += QString("<p><a id=\"l%1\" href=\"%2\"%3>lien %1</a></p>")
                    .arg(&c - cases)
                    .arg(c.href.toHtmlEscaped(), c.target.isEmpty() ? QString() : " target=\"" + c.target + "\"");
    body += QString("<p><a id=\"fence\" href=\"%1\">fin</a></p>").arg(fence);
    PaneWindow window({640, 900});
    auto* view = window.add(new HTMLLetterView(letterPage(body), recorder.opener()));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view));
    MailWebPage* page = view->webView()->mailPage();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    const QUrl letterUrl = page->url();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href.toStdString());
        // Every round ends with the same fence address. Without this the one from the round before
        // would end the wait at once, before the click had been decided.
        recorder.opened->clear();
        clickInPage(view->webView(), elementCentre(page, QString("l%1").arg(&c - cases)));
        clickInPage(view->webView(), elementCentre(page, "fence"));
        ASSERT_TRUE(spinUntil([&] { return recorder.opened->contains(QUrl(fence)); }, 10000));
        QList<QUrl> expected;
        if (c.opened)
            expected << *c.opened;
        expected << QUrl(fence);
        EXPECT_EQ(*recorder.opened, expected);
        EXPECT_EQ(page->url(), letterUrl);
    }
}

// Feeds the handler by hand, with no page or engine, so that values a real page would hardly send
// can be tried too.
TEST(LetterWebView, HeightMessagesAreCheckedAndWrittenOncePerChange)
{
    // The measuring script is the design's, byte for byte.
    EXPECT_EQ(letterweb::heightScript().toUtf8().size(), 317);
    // With the byte count, these pin the script's frame: it does nothing in a page without a body
    // and measures once as its last step.
    EXPECT_TRUE(letterweb::heightScript().startsWith("const content = document.body;\nif (content) {\n"));
    EXPECT_TRUE(letterweb::heightScript().endsWith("  updateHeight();\n}"));

    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QList<QJsonValue> messages;
        // What is signalled, in order. A value is brought into range first and compared with the
        // last one written afterwards: 0, -1 and 0.5 all become 1 and are written once. Only the
        // last value counts, so 240, 300, 300, 240 gives 240, 300, 240.
        QList<double> written;
    } cases[] = {
        {"first report", {QJsonValue(240)}, {240}},
        {"zero becomes one", {QJsonValue(0)}, {1}},
        {"negative becomes one", {QJsonValue(-30)}, {1}},
        {"equal reports write once", {QJsonValue(240), QJsonValue(240), QJsonValue(240)}, {240}},
        {"each change is written", {QJsonValue(240), QJsonValue(300), QJsonValue(300), QJsonValue(240)}, {240, 300, 240}},
        {"below one twice", {QJsonValue(0), QJsonValue(-1), QJsonValue(0.5)}, {1}},
        {"text is ignored", {QJsonValue("240"), QJsonValue(100)}, {100}},
        {"beyond the tallest letter is cut", {QJsonValue(4e7), QJsonValue(1e300)}, {maxLetterHeight}},
        {"up to the tallest letter is kept", {QJsonValue(maxLetterHeight - 1)}, {maxLetterHeight - 1}},
        {"not finite is ignored", {QJsonValue(infinity), QJsonValue(-infinity), QJsonValue(std::nan(""))}, {}},
        {"other kinds are ignored", {QJsonValue(), QJsonValue(true), QJsonValue(QJsonArray{1}), QJsonValue(QJsonObject{{"h", 3}})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new handler for each case, so that no earlier height can suppress the first write.
        MailHeightHandler handler;
        QList<double> written;
        QObject::connect(&handler, &MailHeightHandler::heightChanged, [&](double h) { written << h; });
        for (const QJsonValue& message : c.messages)
            handler.postMessage(message);
        EXPECT_EQ(written, c.written);
        // The height stays unset as long as no message was accepted, which is different from a
        // height of one.
        EXPECT_EQ(handler.height(), c.written.isEmpty() ? std::nullopt : std::optional(c.written.last()));
    }
}

TEST(LetterWebView, PlaceholderUntilTheHeightThenExactlyThePageHeight)
{
    PaneWindow window;
    auto* view = window.add(new HTMLLetterView(letterPage("<div style=\"height:517px\">Bonjour</div>")));
    QList<double> written;
    // Connected before the window is shown, so that the first height is in the list too.
    QObject::connect(view, &HTMLLetterView::heightChanged, [&](double h) { written << h; });
    ASSERT_TRUE(window.show());
    EXPECT_TRUE(view->skeleton()->isVisible());
    EXPECT_FALSE(view->skeleton()->showsHeader());
    // The placeholder fills the visible part of the pane.
    EXPECT_GE(view->height(), window.area.viewport()->height());
    ASSERT_TRUE(waitForHeight(*view));
    // The signal carries the page's height alone; the view adds a margin above and below. With a
    // margin of 10 it would be 537 high, the web view still 517.
    EXPECT_EQ(view->height(), 517 + 2 * view->sheetMargin());
    EXPECT_EQ(view->webView()->height(), 517);
    EXPECT_FALSE(view->skeleton()->isVisible());
    // A stable page reports again (the page settles) but nothing more is written.
    inScriptWorld(view->webView()->page(), "1");
    EXPECT_EQ(written, QList<double>({517}));
}

TEST(LetterWebView, ReflowReportsANewHeight)
{
    // Long enough to fill many lines, so that a narrower pane must add some and the height has to
    // grow.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += "Une phrase assez longue pour passer à la ligne quand le volet se rétrécit. ";
    PaneWindow window({900, 600});
    auto* view = window.add(new HTMLLetterView(letterPage("<p style=\"margin:0\">" + text + "</p>")));
    QList<double> written;
    QObject::connect(view, &HTMLLetterView::heightChanged, [&](double h) { written << h; });
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view));
    const double wide = *view->pageHeight();
    window.area.resize(420, 600);
    ASSERT_TRUE(spinUntil([&] { return *view->pageHeight() > wide; }, 10000));
    // The letter takes the page's whole height in the pane; its web view is a window onto it.
    const int page = static_cast<int>(std::ceil(*view->pageHeight()));
    // The page may report a fraction; it is rounded up, 812.25 to 813, so that the last line is
    // not cut.
    EXPECT_EQ(view->height(), page + 2 * view->sheetMargin());
    // A page of 1500 with a window height of 900 gives a web view of 900, while the letter still
    // takes 1500 and its margins in the pane.
    EXPECT_EQ(view->webView()->height(), std::min(page, view->windowHeight()));
    // Neighbours must differ, though a height may come back later. The index is signed and starts
    // at 1, so a list of one entry has nothing to compare.
    for (qsizetype i = 1; i < written.size(); ++i)
        EXPECT_NE(written[i], written[i - 1]);
}

TEST(LetterWebView, WheelOverTheLetterScrollsThePane)
{
    PaneWindow window({640, 400});
    auto* view = window.add(new HTMLLetterView(letterPage("<div style=\"height:2400px\">Très long</div>")));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view));
    // A page of 2400 in a window of 400 leaves about 2000 to scroll. Until the pane has this
    // range, a wheel turn has nothing to move.
    ASSERT_TRUE(spinUntil([&] { return window.area.verticalScrollBar()->maximum() > 2000; }));
    // The engine takes its input in an inner widget, which the web view names as its focus proxy;
    // an event sent to the outer view would not take the way of a real one.
    QWidget* target = view->webView()->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPointF local(100, 100);
    // Three notches of 120 each, negative for downwards. The pixel delta is left empty, so the
    // angle is what counts.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * 3), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    // Checked without waiting: the turn has to reach the pane while the event is being delivered.
    EXPECT_GT(window.area.verticalScrollBar()->value(), 0);
}

// Qt's setHtml() cannot show content above two megabytes, so a letter of this size proves that it
// reaches the page another way.
TEST(LetterWebView, LetterOverTwoMegabytesWithInlineImagesDisplays)
{
    // Noise does not compress: each image is about a megabyte.
    auto noise = [](int seed) {
        // 520 by 520 pixels of three bytes are 811,200 bytes, about 1,081,600 in base64. Two of
        // them pass 2,097,152, the limit asserted below; a smaller image would miss it.
        QImage image(520, 520, QImage::Format_RGB32);
        // A fixed seed gives the same noise, and so the same size, in each run.
        QRandomGenerator random(seed);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, random.generate());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
    };
    auto mail = MailHTML::make("<html><body><p>Les photos</p><img src=\"cid:un@exemple\"><img src=\"cid:deux@exemple\">"
                               "<p>Fin</p></body></html>");
    ASSERT_TRUE(mail);
    // The key is the address in the image tag without its "cid:" prefix.
    mail->inlineImages.insert("un@exemple", MailImage{noise(1)});
    mail->inlineImages.insert("deux@exemple", MailImage{noise(2)});
    ASSERT_GT(mail->documentUTF8().size(), 2 * 1024 * 1024);

    PaneWindow window;
    auto* view = window.add(new HTMLLetterView(*mail));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view));
    QWebEnginePage* page = view->webView()->page();
    ASSERT_TRUE(spinUntil([&] {
        // A broken image counts as complete too; only the width shows that it was decoded.
        return inScriptWorld(page, "Array.from(document.images).every(i => i.complete && i.naturalWidth == 520)").toBool();
    }));
    // A viewport of 640 leaves 576, so both images must count in full, 1040. One of 500 leaves
    // 436, less than an image's width, and half is enough since the images may be scaled down.
    EXPECT_GE(*view->pageHeight(), 520 * 2 * (window.area.viewport()->width() - 64 < 520 ? 0.5 : 1.0));
}

TEST(LetterWebView, EngineStartsWithTheFirstLetterShownNotBefore)
{
    // A started engine stays started for the rest of the process, so the "not before" can only be
    // seen when this test comes first.
    if (letterweb::started())
        GTEST_SKIP() << "another test of this process started the engine";
    PaneWindow window;
    // Made apart from window.add(), so that the check below falls between building the view and
    // showing it.
    auto* view = new HTMLLetterView(letterPage("<p>Bonjour</p>"));
    EXPECT_FALSE(letterweb::started());
    window.add(view);
    ASSERT_TRUE(window.show());
    EXPECT_TRUE(letterweb::started());
    EXPECT_TRUE(waitForHeight(*view));
}

TEST(LetterWebView, ALongThreadHasPagesOnlyNearWhatIsShownAndKeepsTheHeightsOfThoseLetGo)
{
    // Twelve letters of 600 are 7200 in a pane of 400, so the last one starts far out of sight.
    constexpr int count = 12;
    PaneWindow window({640, 400});
    QList<HTMLLetterView*> views;
    // Sized before the loop because each handler writes to its own place in it. The index is
    // captured by value, as the loop's variable is gone when the signals come.
    QList<QList<double>> written(count);
    for (int i = 0; i < count; ++i) {
        views << window.add(new HTMLLetterView(letterPage(QString("<div style=\"height:600px\">Lettre %1</div>").arg(i))));
        QObject::connect(views.last(), &HTMLLetterView::heightChanged, [&written, i](double h) { written[i] << h; });
    }
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*views.first()));
    EXPECT_TRUE(views.first()->hasPage());
    EXPECT_FALSE(views.last()->hasPage()) << "a letter far below what is shown has a page";

    // Down to the end, one pane at a time once what is shown has its height.
    QScrollBar* bar = window.area.verticalScrollBar();
    // True once each letter that overlaps the viewport has its height; letters out of sight are
    // not asked. Positions are turned into the viewport's coordinates, so the answer follows the
    // scrolling.
    auto shownHaveHeights = [&] {
        for (HTMLLetterView* view : views) {
            const QRect box(window.area.viewport()->mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->size());
            if (box.intersects(window.area.viewport()->rect()) && !view->pageHeight())
                return false;
        }
        return true;
    };
    // A step is one viewport, less than a letter's 600, so no letter is jumped over and each gets
    // its height on the way. The bar stops at its maximum by itself.
    while (!views.last()->pageHeight()) {
        ASSERT_TRUE(spinUntil(shownHaveHeights, 20000));
        bar->setValue(bar->value() + window.area.viewport()->height());
    }
    ASSERT_TRUE(spinUntil([&] { return !views.first()->hasPage(); }, 10000)) << "a page far above was kept";
    // The height has to outlive the page, or everything below would move up under the reader.
    EXPECT_EQ(views.first()->height(), 600);
    EXPECT_EQ(views.first()->pageHeight(), 600);

    // Back at the top the letter makes its page again; its unchanged height is not written again.
    bar->setValue(0);
    // Having a page is not enough: the placeholder must have gone too, which shows that the letter
    // itself is back in view.
    ASSERT_TRUE(spinUntil([&] { return views.first()->hasPage() && views.first()->skeleton()->isHidden(); }, 20000));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(written[i], QList<double>({600})) << "letter " << i;
}

// Run as a child by the test below, in a process without OpenGL.
TEST(LetterWebView, DISABLED_ShowsALetterInThisProcess)
{
    // The DISABLED_ prefix keeps this out of an ordinary run. A height alone would not prove that
    // anything was painted, so the pixels are looked at as well.
    PaneWindow window({480, 320});
    auto* view = window.add(new HTMLLetterView(letterPage(blueLetterMarkup())));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view));
    // The page's own text is drawn: some of the view takes the text's colour.
    EXPECT_TRUE(spinUntil([&] { return showsBlueLetter(view->grab().toImage()); }, 10000));
}

// Needs a process of its own: the variable is read as the platform starts, and in this process
// that has already happened.
TEST(LetterWebView, WithoutOpenGLTheLetterIsDrawnInSoftware)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_XCB_GL_INTEGRATION", "none");
    QProcess child;
    child.setProcessEnvironment(environment);
    // Puts the error output into the same stream, so that readAll() also brings the engine's
    // messages into a failure's text.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=LetterWebView.DISABLED_ShowsALetterInThisProcess"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray said = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    // Google Test also exits with 0 when its filter matches nothing; this line proves that the one
    // test really ran.
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
}
