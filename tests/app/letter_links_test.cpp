// Links in a real engine: a click opens the address the engine itself reads, and a link whose
// host it cannot parse never replaces the letter with anything else, whether the sanitiser
// dropped the address or the page still holds it.
#include "LetterViewFixture.h"

#include "letters/HTMLLetterView.h"
#include "model/MailHTML.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

const char fence[] = "https://fence.exemple.fr/";

struct LinkCase {
    const char* href;
    std::optional<QUrl> opened;  // what a click opens; none when it opens nothing
};

const LinkCase linkCases[] = {
    {"https://999.1.1.1/", std::nullopt},
    {"https://foo.09/", std::nullopt},
    {"https://256.256.256.256/", std::nullopt},
    {"https://1.2.3.4.5/", std::nullopt},
    {"https://0x100000000/", std::nullopt},
    {"http://", std::nullopt},
    {"https://1.2.3.4/", QUrl("https://1.2.3.4/")},
    {"https://0x7f.1/", QUrl("https://127.0.0.1/")},
    {"https://example.com/", QUrl("https://example.com/")},
    {"https://café.fr/", QUrl("https://xn--caf-dma.fr/")},
    // Where the engine goes is what opens: a backslash is a slash, whatever a lenient parser says.
    {"https://good.example\\@evil.example/", QUrl("https://good.example/@evil.example/")},
    {"http://0x7f.1\\chemin\\..\\page", QUrl("http://127.0.0.1/page")},
    // Addresses the engine cannot load open nothing.
    {"https://[fe80::1%25eth0]/", std::nullopt},
    {"http://[v1.fe]/", std::nullopt},
};

MailHTML linksLetter(bool raw)
{
    QString body = "<h1 id=\"title\">Lettre</h1>";
    for (const LinkCase& c : linkCases) {
        const QString href = QString::fromUtf8(c.href).toHtmlEscaped();
        body += QString("<p><a id=\"l%1\" href=\"%2\">lien %1</a></p>").arg(&c - linkCases).arg(href);
    }
    body += QString("<p><a id=\"fence\" href=\"%1\">fin</a></p>").arg(fence);
    if (raw)
        return letterPage(body);
    // Through the sanitiser, as a received letter is.
    std::optional<MailHTML> sanitised = MailHTML::make("<body>" + body + "</body>");
    EXPECT_TRUE(sanitised);
    return sanitised.value_or(letterPage(body));
}

}  // namespace

TEST(LetterLinks, AClickNeverReplacesTheLetter)
{
    // Raw: the page holds every address as written (what the sanitiser would never let through);
    // sanitised: the letter as the program shows it.
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw page" : "sanitised page");
        RecordingOpener recorder;
        PaneWindow window({640, 900});
        auto* view = window.add(new HTMLLetterView(linksLetter(raw), recorder.opener()));
        ASSERT_TRUE(window.show());
        ASSERT_TRUE(waitForHeight(*view));
        MailWebPage* page = view->webView()->mailPage();
        ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
        QSignalSpy refused(page, &MailWebPage::navigationRefused);
        for (const LinkCase& c : linkCases) {
            SCOPED_TRACE(c.href);
            recorder.opened->clear();
            const QString id = QString("l%1").arg(&c - linkCases);
            refused.clear();
            clickInPage(view->webView(), elementCentre(page, id));
            // A link with an address goes to the navigation rule, or the engine puts a page of its
            // own in the letter's place; either way the page says so. An anchor the sanitiser
            // left without an address starts nothing.
            if (raw || c.opened) {
                ASSERT_TRUE(spinUntil([&] { return !refused.isEmpty(); }, 10000)) << page->url().toString().toStdString();
            }
            // The letter is still the page, or is again: its scheme, its text, and a link in it
            // that works.
            ASSERT_TRUE(spinUntil([&] {
                return !page->isLoading() && page->url().scheme() == "veltrona-letter"
                    && inScriptWorld(page, "document.getElementById('title') ? 'Lettre' : ''").toString() == "Lettre";
            }, 10000)) << page->url().toString().toStdString();
            clickInPage(view->webView(), elementCentre(page, "fence"));
            ASSERT_TRUE(spinUntil([&] { return recorder.opened->contains(QUrl(fence)); }, 10000))
                << page->url().toString().toStdString();
            QList<QUrl> expected;
            if (c.opened)
                expected << *c.opened;
            expected << QUrl(fence);
            EXPECT_EQ(*recorder.opened, expected);
            EXPECT_EQ(page->url().scheme(), "veltrona-letter");
            EXPECT_EQ(inScriptWorld(page, "document.getElementById('title').textContent").toString(), "Lettre");
        }
    }
}
