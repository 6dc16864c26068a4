// The letter view holds its place whatever the page does by itself: keys and Tab in a focused
// letter of the real reading page, a link the engine refuses, a page that keeps sending itself
// away, a letter wider than the pane. At every step the pane shows the letter's own content (bands
// of known colours, read back from the drawn window) where it stands.
#include "app/WindowFixture.h"
#include "BandedLetter.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "LetterViewFixture.h"
#include "look/VeltronaAppearance.h"
#include "reading/LetterHeader.h"
#include "reading/ReadingPage.h"
#include "reading/ReadingView.h"
#include "support/WindowKeys.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>

using namespace veltrona;
using namespace veltrona::test;

namespace {

constexpr int linkedBands = 30;
constexpr int linkCount = 20;
constexpr int firstLinkBand = 5;
constexpr int linkOffset = 480;

// Bands of 1000 px; band 5 + i holds link i, 480 px down its band, at its left.
QString linkedLetter()
{
    QString out;
    for (int band = 0; band < linkedBands; ++band) {
        const int link = band - firstLinkBand;
        out += QString("<div style=\"height:%1px;box-sizing:border-box;padding:%2px 0 0 8px;background-color:%3\">")
                   .arg(bandHeight).arg(linkOffset).arg(bandColour(band).name());
        if (link >= 0 && link < linkCount)
            out += QString("<a id=\"l%1\" href=\"https://exemple.fr/%1\">lien %1</a>").arg(link);
        out += "</div>";
    }
    return out;
}

// The part of the pane on screen, in pixels from the letter's top.
std::pair<int, int> visibleSpan(const QAbstractScrollArea* area, const HTMLLetterView* html)
{
    const QWidget* viewport = area->viewport();
    const int top = viewport->mapTo(html->window(), QPoint(0, 0)).y()
                  - html->mapTo(html->window(), QPoint(0, html->sheetMargin())).y();
    return {top, top + viewport->height()};
}

// Whether the veil over a disabled letter is up.
bool veilShown(const HTMLLetterView* view)
{
    for (const QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child != view->webWidget() && child != view->skeleton()
            && child->testAttribute(Qt::WA_TransparentForMouseEvents))
            return true;
    return false;
}

class LetterPlace : public WindowTest {};

}  // namespace

TEST_F(LetterPlace, KeysAndTabInAFocusedLetterShowItsContentAtEveryStep)
{
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>")
                  .to("moi@exemple.fr").subject("Lettre à liens").html(linkedLetter())
                  .date(QDateTime(QDate(2026, 3, 2), QTime(9, 41))));
    auth->stored = FakeAuthorization::account(gmail.address());
    ASSERT_TRUE(openMailbox(1));
    for (const bool sidePeak : {false, true}) {
        SCOPED_TRACE(sidePeak ? "side peak" : "compact");
        view().openConversation("t1");
        std::unique_ptr<QWidget> page(view().readingPage(*view().openedConversation(), sidePeak, nullptr));
        page->resize(sidePeak ? QSize(560, 640) : QSize(828, 640));
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        ReadingView* reading = qobject_cast<ReadingPage*>(page.get())->readingView();
        ASSERT_TRUE(spinUntil([&] { return reading->letters() && reading->letterBlocks().size() == 1; }));
        HTMLLetterView* html = reading->letterBlocks().first()->body()->htmlView();
        ASSERT_NE(html, nullptr);
        ASSERT_TRUE(spinUntil([&] { return html->pageHeight() == linkedBands * bandHeight; }, 30000));
        QScrollArea* area = reading->scrollArea();
        QScrollBar* bar = area->verticalScrollBar();
        MailWebPage* web = html->webView()->mailPage();
        ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));

        // The reader clicks into the letter's first band: the letter has the focus.
        clickInPage(html->webView(), QPoint(html->webView()->width() / 2, 60));
        ASSERT_TRUE(spinUntil([&] { return html->webView()->focusProxy()->hasFocus(); }));
        QWindow* window = page->windowHandle();

        QString mismatch;
        auto showsTheLetter = [&] {
            mismatch = shownMismatch(page.get(), area, html, bandedColour, 3);
            return mismatch.isEmpty();
        };
        auto expectTheLetter = [&](const QString& step) {
            if (!spinUntil(showsTheLetter, 10000)) {
                page->grab().save(QDir::currentPath() + QString("/letter-place-%1-%2.png")
                                                            .arg(sidePeak ? "side-peak" : "compact", step));
                ADD_FAILURE() << step.toStdString() << ": " << mismatch.toStdString();
            }
        };

        struct KeyStep {
            Qt::Key key;
            const char* name;
            std::function<int(int before)> paneAt;  // where the pane stands afterwards
        };
        const KeyStep steps[] = {
            {Qt::Key_End, "End", [&](int) { return bar->maximum(); }},
            {Qt::Key_Home, "Home", [&](int) { return 0; }},
            {Qt::Key_PageDown, "PageDown", [&](int before) { return std::min(bar->maximum(), before + bar->pageStep()); }},
            {Qt::Key_PageDown, "PageDown again", [&](int before) { return std::min(bar->maximum(), before + bar->pageStep()); }},
            {Qt::Key_Down, "Down", [&](int before) { return before + bar->singleStep(); }},
            {Qt::Key_PageUp, "PageUp", [&](int before) { return std::max(0, before - bar->pageStep()); }},
        };
        for (const KeyStep& step : steps) {
            SCOPED_TRACE(step.name);
            const int before = bar->value();
            QTest::keyClick(window, step.key);
            EXPECT_TRUE(spinUntil([&] { return bar->value() == step.paneAt(before); }, 5000)) << bar->value();
            expectTheLetter(step.name);
            EXPECT_TRUE(html->webView()->focusProxy()->hasFocus());
        }

        // Tab goes from link to link down the letter: each is in sight when it has the focus.
        for (int link = 0; link < linkCount; ++link) {
            SCOPED_TRACE(QString("Tab to link %1").arg(link).toStdString());
            QTest::keyClick(window, Qt::Key_Tab);
            const QString id = QString("l%1").arg(link);
            ASSERT_TRUE(spinUntil([&] { return inScriptWorld(web, "document.activeElement.id").toString() == id; }, 10000));
            const int linkTop = (firstLinkBand + link) * bandHeight + linkOffset;
            EXPECT_TRUE(spinUntil([&] {
                const auto [top, bottom] = visibleSpan(area, html);
                return linkTop >= top && linkTop + 16 <= bottom;
            }, 10000)) << "link at " << linkTop << ", pane shows " << visibleSpan(area, html).first;
            expectTheLetter(id);
        }
        // Nothing the page did took it or the pane beyond the letter.
        EXPECT_LE(html->pageTop() + html->windowHeight(), linkedBands * bandHeight);
    }
}

// A link the engine cannot parse puts a page of the engine's own in the letter's place for a
// moment: the letter keeps its height, the pane its place, and the letter comes back there.
TEST(LetterPlaceAlone, ARefusedLinkCostsTheReaderNothing)
{
    QString body;
    for (int band = 0; band < 10; ++band) {
        body += QString("<div style=\"height:%1px;box-sizing:border-box;padding:%2px 0 0 8px;background-color:%3\">")
                    .arg(bandHeight).arg(linkOffset).arg(bandColour(band).name());
        if (band == 4)
            body += "<a id=\"refused\" href=\"https://999.1.1.1/\">lien</a>";
        body += "</div>";
    }
    RecordingOpener recorder;
    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(letterPage(body), recorder.opener()));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(spinUntil([&] { return view->pageHeight() == 10 * bandHeight; }, 30000));
    MailWebPage* page = view->webView()->mailPage();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    QScrollBar* bar = window.area.verticalScrollBar();
    const int place = view->y() + 4 * bandHeight + linkOffset - 200;
    // The pane's range follows the letter's height once its layout has run.
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() >= place; }));
    bar->setValue(place);
    auto showsTheLetter = [&] { return shownMismatch(&window.area, &window.area, view, bandedColour).isEmpty(); };
    ASSERT_TRUE(spinUntil(showsTheLetter, 10000));
    ASSERT_TRUE(spinUntil([&] { return view->pageTop() > 0 && inScriptWorld(page, "window.scrollY").toInt() == view->pageTop(); }, 20000));

    QSignalSpy heights(view, &HTMLLetterView::heightChanged);
    QSignalSpy replaced(page, &MailWebPage::letterReplaced);
    QSignalSpy restored(page, &MailWebPage::letterRestored);
    clickInPage(view->webView(), elementCentre(page, "refused"));
    ASSERT_TRUE(spinUntil([&] { return !restored.isEmpty(); }, 10000)) << page->url().toString().toStdString();
    EXPECT_EQ(replaced.size(), 1);
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading() && page->url().scheme() == "veltrona-letter"; }));
    // Back where the pane stands, showing what it showed.
    EXPECT_TRUE(spinUntil([&] { return inScriptWorld(page, "window.scrollY").toInt() == view->pageTop(); }, 10000))
        << view->pageTop();
    EXPECT_TRUE(spinUntil(showsTheLetter, 10000));
    EXPECT_EQ(bar->value(), place);
    EXPECT_TRUE(heights.isEmpty());
    EXPECT_EQ(view->pageHeight(), 10 * bandHeight);
    EXPECT_TRUE(recorder.opened->isEmpty());
}

// A page that keeps sending itself to a refused address is brought back three times, not once
// more for every load: nothing but the reader's own input gives it more tries.
TEST(LetterPlaceAlone, APageThatKeepsLeavingIsBroughtBackThreeTimesInAll)
{
    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(letterPage(
        "<meta http-equiv=\"refresh\" content=\"0; url=https://999.1.1.1/\"><p>Lettre</p>")));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(spinUntil([&] { return view->webView() != nullptr; }, 30000));
    MailWebPage* page = view->webView()->mailPage();
    QSignalSpy loads(page, &QWebEnginePage::loadStarted);
    ASSERT_TRUE(spinUntil([&] { return page->restoresLeft() == 0; }, 20000)) << page->restoresLeft();
    // The last try plays out; given time for many more refreshes after it, none comes.
    spinUntil([] { return false; }, 1000);
    const qsizetype spent = loads.size();
    spinUntil([] { return false; }, 2000);
    EXPECT_EQ(loads.size(), spent);
    // Its own three loads, and the engine's page in its place after each.
    EXPECT_LE(spent, 8);
}

// A letter wider than the pane (a newsletter's table) moves across under a sideways wheel or the
// wheel with Shift, and keeps its place across while the pane scrolls down it.
TEST(LetterPlaceAlone, AWideLetterMovesAcrossUnderTheWheel)
{
    const QColor left(220, 40, 40);
    const QColor right(40, 70, 220);
    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(letterPage(
        QString("<div style=\"width:1300px;height:3000px;background:linear-gradient(to right, %1 0 650px, %2 650px 1300px)\"></div>")
            .arg(left.name(), right.name()))));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(spinUntil([&] { return view->pageHeight() == 3000; }, 30000));
    MailWebPage* page = view->webView()->mailPage();
    QWidget* target = view->webView()->focusProxy();
    ASSERT_NE(target, nullptr);
    auto across = [&] { return inScriptWorld(page, "window.scrollX").toInt(); };
    auto colourAtMiddle = [&] {
        const QWidget* viewport = window.area.viewport();
        const QPoint middle(view->mapTo(&window.area, QPoint(view->width() / 2, 0)).x(),
                            viewport->mapTo(&window.area, QPoint(0, viewport->height() / 2)).y());
        return window.area.grab().toImage().pixelColor(middle);
    };
    ASSERT_TRUE(spinUntil([&] { return nearColour(colourAtMiddle(), left); }, 10000));
    QScrollBar* bar = window.area.verticalScrollBar();

    struct Wheel {
        const char* name;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
    };
    // A notch to the right each: the wheel turned towards the reader with Shift goes right, as in browsers.
    const Wheel wheels[] = {{"sideways wheel", {-120, 0}, Qt::NoModifier}, {"Shift and wheel", {0, -120}, Qt::ShiftModifier}};
    for (const Wheel& wheel : wheels) {
        SCOPED_TRACE(wheel.name);
        const int down = bar->value();
        auto turn = [&](int notches) {
            for (int i = 0; i < std::abs(notches); ++i) {
                const QPointF local(100, 100);
                const QPoint angle = notches > 0 ? wheel.angle : -wheel.angle;
                QWheelEvent event(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton, wheel.modifiers,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(target, &event);
            }
        };
        turn(10);
        ASSERT_TRUE(spinUntil([&] { return across() >= 600; }, 10000)) << across();
        EXPECT_TRUE(spinUntil([&] { return nearColour(colourAtMiddle(), right); }, 10000)) << colourAtMiddle().name().toStdString();
        EXPECT_EQ(bar->value(), down);
        // Down the letter the page keeps its place across.
        bar->setValue(down + 1500);
        ASSERT_TRUE(spinUntil([&] { return inScriptWorld(page, "window.scrollY").toInt() > 0; }, 10000));
        EXPECT_GE(across(), 600);
        EXPECT_TRUE(spinUntil([&] { return nearColour(colourAtMiddle(), right); }, 10000));
        turn(-10);
        ASSERT_TRUE(spinUntil([&] { return across() == 0; }, 10000)) << across();
        bar->setValue(0);
    }
}

// Disabled (with the page behind it) the letter's text fades as the window's own does, but not
// when only an inert layer under a card or sheet holds it; the letter's sans-serif is the
// window's face.
TEST(LetterPlaceAlone, ALetterLooksLikeTheWindowAroundIt)
{
    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(letterPage("<div id=\"ink\" style=\"height:200px;background:#000\"></div>"
                                                          "<p id=\"text\">Veltrona lit le courrier</p>")));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(waitForHeight(*view));
    const QPoint ink = view->mapTo(&window.area, QPoint(view->width() / 2, 100));
    auto inkShown = [&] { return window.area.grab().toImage().pixelColor(ink); };
    ASSERT_TRUE(spinUntil([&] { return inkShown().lightness() < 20; }, 10000)) << inkShown().name().toStdString();
    window.content->setEnabled(false);
    EXPECT_TRUE(spinUntil([&] { return inkShown().lightness() > 80; }, 5000)) << inkShown().name().toStdString();
    window.content->setEnabled(true);
    EXPECT_TRUE(spinUntil([&] { return inkShown().lightness() < 20; }, 5000)) << inkShown().name().toStdString();
    // Made inert under a card or sheet, it keeps its look, as everything behind that does.
    setInert(window.content, true);
    EXPECT_FALSE(window.content->isEnabled());
    EXPECT_FALSE(veilShown(view));
    EXPECT_LT(inkShown().lightness(), 20) << inkShown().name().toStdString();
    setInert(window.content, false);
    EXPECT_TRUE(window.content->isEnabled());

    const QVariantList widths = inScriptWorld(view->webView()->page(), R"JS((() => {
        const measure = (family) => { const s = document.createElement('span'); s.style.fontFamily = family;
          s.style.fontSize = '40px'; s.textContent = 'Veltrona lit le courrier'; document.body.appendChild(s);
          const w = s.getBoundingClientRect().width; s.remove(); return w; };
        return [measure('sans-serif'), measure('Inter'), measure('DejaVu Sans')]; })())JS").toList();
    ASSERT_EQ(widths.size(), 3);
    EXPECT_EQ(widths[0].toDouble(), widths[1].toDouble());
    EXPECT_NE(widths[0].toDouble(), widths[2].toDouble());
}

// The engine focuses the letter's last focused link again whenever the view gets the focus back:
// the window active again, a click from a field under the letter back into it. Only a focus move
// the reader made moves the pane; one given back leaves it where the reader is.
TEST(LetterPlaceAlone, AFocusGivenBackMovesNothing)
{
    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(letterPage("<a id=\"top\" href=\"https://exemple.fr/haut\">haut</a>" + linkedLetter())));
    auto* field = window.add(new QLineEdit);
    ASSERT_TRUE(window.show());
    window.area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.area));
    ASSERT_TRUE(spinUntil([&] { return view->pageHeight() > linkedBands * bandHeight; }, 30000));
    MailWebPage* page = view->webView()->mailPage();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    auto* heights = view->findChild<MailHeightHandler*>();
    ASSERT_NE(heights, nullptr);
    QScrollBar* bar = window.area.verticalScrollBar();
    QWindow* keys = window.area.windowHandle();

    // The reader Tabs down to a link deep in the letter, then reads elsewhere.
    clickInPage(view->webView(), QPoint(view->webView()->width() / 2, 60));
    ASSERT_TRUE(spinUntil([&] { return view->webView()->focusProxy()->hasFocus(); }));
    QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return inScriptWorld(page, "document.activeElement.id").toString() == "l0"; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return bar->value() > firstLinkBand * bandHeight - 600; }, 10000)) << bar->value();
    inScriptWorld(page, "window.__focusins = 0; document.addEventListener('focusin', () => { window.__focusins++; }, true); 0");
    QSignalSpy shown(heights, &MailHeightHandler::focusShown);
    const auto readTheTop = [&] {
        bar->setValue(0);
        inScriptWorld(page, "window.__focusins = 0; 0");
        shown.clear();
    };
    readTheTop();

    // Each step ends with a focus move of the program's own onto the link at the top, which is in
    // sight: once its word has come, any word sent before it has come too. The pane is still at
    // the top, and the link left deep in the letter was not shown again.
    const auto expectOnlyTheTopLinkShown = [&] {
        inScriptWorld(page, "document.getElementById('top').focus(); 0");
        ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }, 10000));
        EXPECT_EQ(shown.size(), 1);
        EXPECT_LT(shown.first().at(0).toDouble(), 100);
        EXPECT_LT(bar->value(), 100);
    };

    {
        SCOPED_TRACE("window active again");
        QWidget other;
        other.resize(200, 100);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(spinUntil([&] { return !view->webView()->focusProxy()->hasFocus(); }));
        QApplication::setActiveWindow(&window.area);
        ASSERT_TRUE(spinUntil([&] { return view->webView()->focusProxy()->hasFocus(); }));
        ASSERT_TRUE(spinUntil([&] { return inScriptWorld(page, "window.__focusins").toInt() > 0; }, 10000));
        expectOnlyTheTopLinkShown();
    }

    {
        SCOPED_TRACE("clicked back into the letter");
        // The deep link has the focus again, and the reader reads the top.
        inScriptWorld(page, "document.getElementById('l0').focus(); 0");
        ASSERT_TRUE(spinUntil([&] { return shown.size() == 2; }, 10000));
        readTheTop();
        ASSERT_TRUE(focusByClick(field));
        clickInPage(view->webView(), QPoint(view->webView()->width() / 2, 300));
        ASSERT_TRUE(spinUntil([&] { return view->webView()->focusProxy()->hasFocus(); }));
        ASSERT_TRUE(spinUntil([&] { return inScriptWorld(page, "window.__focusins").toInt() > 0; }, 10000));
        expectOnlyTheTopLinkShown();
    }
}

// A link beyond the tallest letter given room: Tab onto it shows the end of the letter, never
// an empty pane.
TEST(LetterPlaceAlone, ALinkBeyondTheBoundShowsTheLettersEnd)
{
    const int tall = int(maxLetterHeight) + 60000;
    PaneWindow window({640, 600});
    auto* view = window.add(new HTMLLetterView(letterPage(
        QString("<a id=\"first\" style=\"position:absolute;left:8px;top:100px\" href=\"https://exemple.fr/1\">un</a>"
                "<a id=\"beyond\" style=\"position:absolute;left:8px;top:%1px\" href=\"https://exemple.fr/2\">deux</a>%2")
            .arg(tall - 30000)
            .arg(TallLetter{tall}.html()))));
    ASSERT_TRUE(window.show());
    window.area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.area));
    ASSERT_TRUE(spinUntil([&] { return view->pageHeight() == maxLetterHeight; }, 60000));
    MailWebPage* page = view->webView()->mailPage();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }, 30000));
    QScrollBar* bar = window.area.verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > int(maxLetterHeight) - 2000; }));
    QWindow* keys = window.area.windowHandle();

    clickInPage(view->webView(), QPoint(view->webView()->width() / 2, 100));
    ASSERT_TRUE(spinUntil([&] { return view->webView()->focusProxy()->hasFocus(); }));
    QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return inScriptWorld(page, "document.activeElement.id").toString() == "first"; }, 10000));
    QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return inScriptWorld(page, "document.activeElement.id").toString() == "beyond"; }, 10000));
    // The pane stands at the letter's end, and shows it: the band there, never blank.
    const auto [top, bottom] = visibleSpan(&window.area, view);
    Q_UNUSED(top);
    EXPECT_TRUE(spinUntil([&] { return visibleSpan(&window.area, view).second >= int(maxLetterHeight); }, 10000))
        << bottom;
    QString mismatch;
    const auto letterColour = [&](int offset) { return TallLetter{tall}.colourAt(offset); };
    EXPECT_TRUE(spinUntil([&] {
        mismatch = shownMismatch(&window.area, &window.area, view, letterColour);
        return mismatch.isEmpty();
    }, 10000)) << mismatch.toStdString();
    // It stays so.
    const int place = bar->value();
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(bar->value(), place);
    EXPECT_TRUE(shownMismatch(&window.area, &window.area, view, letterColour).isEmpty());
}
