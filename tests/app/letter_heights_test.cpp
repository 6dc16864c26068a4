// HTML letters of any height in the real reading pane, light and dark, compact and side peak: the
// pane scrolled to a letter's top, middle and bottom shows the letter's own content there (bands
// of known colours, read back from the drawn window), never black, never another part of the
// letter, and the process stays up.
#include "app/LetterHeader.h"
#include "app/ReadingPage.h"
#include "app/ReadingView.h"
#include "app/WindowFixture.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "look/VeltronaAppearance.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

using namespace veltrona;
using namespace veltrona::test;

namespace {

constexpr int bandHeight = 1000;
// A letter is banded over this much at its top and at its bottom, and one colour in between.
constexpr int bandedSpan = 20000;
const QColor bands[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 70, 220), QColor(230, 180, 20)};
const QColor filler(130, 40, 160);

struct TallLetter {
    int height;

    QString html() const
    {
        QString out;
        auto band = [&](int index, int tall = bandHeight) {
            out += QString("<div style=\"height:%1px;background-color:%2\"></div>").arg(tall).arg(bands[index % 4].name());
        };
        if (height <= 2 * bandedSpan) {
            for (int i = 0; i * bandHeight < height; ++i)
                band(i, std::min(bandHeight, height - i * bandHeight));
            return out;
        }
        for (int i = 0; i < bandedSpan / bandHeight; ++i)
            band(i);
        out += QString("<div style=\"height:%1px;background-color:%2\"></div>").arg(height - 2 * bandedSpan).arg(filler.name());
        for (int i = 0; i < bandedSpan / bandHeight; ++i)
            band(i);
        return out;
    }

    // The letter's own colour at `y` pixels from its top; none near an edge between two colours.
    std::optional<QColor> colourAt(int y) const
    {
        auto banded = [](int offset) -> std::optional<QColor> {
            const int within = offset % bandHeight;
            if (within < 4 || within > bandHeight - 4)
                return std::nullopt;
            return bands[(offset / bandHeight) % 4];
        };
        if (height <= 2 * bandedSpan || y < bandedSpan - 4)
            return banded(y);
        const int lower = height - bandedSpan;
        if (y > bandedSpan + 4 && y < lower - 4)
            return filler;
        if (y > lower + 4)
            return banded(y - lower);
        return std::nullopt;
    }
};

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 && std::abs(a.blue() - b.blue()) <= 10;
}

class LetterHeights : public WindowTest {
protected:
    // Shows every letter in the reading page in one appearance, compact and side peak.
    void showEveryHeight(VeltronaAppearance appearance);
};

void LetterHeights::showEveryHeight(VeltronaAppearance appearance)
{
    const TallLetter letters[] = {{2000}, {16500}, {100000}, {40000000}};
    const QDateTime day(QDate(2026, 3, 2), QTime(9, 41));
    for (int i = 0; i < 4; ++i)
        gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).labels({"INBOX"})
                      .from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr")
                      .subject(QString("Lettre de %1 px").arg(letters[i].height)).html(letters[i].html())
                      .date(day.addSecs(60 * i)));
    auth->stored = FakeAuthorization::account(gmail.address());
    applyAppearance(appearance);
    open();
    ASSERT_TRUE(waitForScreen(InboxView::RootScreen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && store().conversations().size() == 4; }));
    for (const bool sidePeak : {false, true})
        for (int i = 0; i < 4; ++i) {
            const TallLetter& letter = letters[i];
            SCOPED_TRACE(QString("%1 px, %2").arg(letter.height).arg(sidePeak ? "side peak" : "compact").toStdString());
            view().openConversation(QString("t%1").arg(i));
            std::unique_ptr<QWidget> page(view().readingPage(*view().openedConversation(), sidePeak, nullptr));
            page->resize(sidePeak ? QSize(560, 640) : QSize(828, 640));
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            ReadingView* reading = qobject_cast<ReadingPage*>(page.get())->readingView();
            ASSERT_TRUE(spinUntil([&] { return reading->letters() && reading->letterBlocks().size() == 1; }));
            HTMLLetterView* html = reading->letterBlocks().first()->body()->htmlView();
            ASSERT_NE(html, nullptr);
            ASSERT_TRUE(spinUntil([&] { return html->pageHeight().has_value(); }, 30000));
            const int shown = static_cast<int>(std::min<double>(letter.height, maxLetterHeight));
            ASSERT_TRUE(spinUntil([&] { return *html->pageHeight() == shown; }, 10000)) << *html->pageHeight();
            EXPECT_EQ(html->height(), shown + 2 * html->sheetMargin());

            QScrollArea* area = reading->scrollArea();
            QWidget* viewport = area->viewport();
            QScrollBar* bar = area->verticalScrollBar();
            const int letterTop = html->mapTo(area->widget(), QPoint(0, html->sheetMargin())).y();
            const int column = html->width() / 2;
            struct Place {
                const char* name;
                int scroll;
            };
            const Place places[] = {{"top", letterTop},
                                    {"middle", letterTop + shown / 2 - viewport->height() / 2},
                                    {"bottom", letterTop + shown - viewport->height()}};
            for (const Place& place : places) {
                SCOPED_TRACE(place.name);
                bar->setValue(place.scroll);
                // What the window drew, compared with the letter's colour at each sampled line.
                QString mismatch;
                auto showsTheLetter = [&] {
                    const QImage drawn = page->grab().toImage();
                    int checked = 0;
                    for (int y = 0; y < viewport->height(); y += 23) {
                        const QPoint inPage = html->mapTo(page.get(), QPoint(column, 0));
                        const int pageY = viewport->mapTo(page.get(), QPoint(0, y)).y();
                        const int letterY = pageY - inPage.y() - html->sheetMargin();
                        if (letterY < 0 || letterY >= shown)
                            continue;
                        const std::optional<QColor> wanted = letter.colourAt(letterY);
                        if (!wanted)
                            continue;
                        ++checked;
                        const QColor seen = drawn.pixelColor(inPage.x(), pageY);
                        if (!near(seen, *wanted)) {
                            mismatch = QString("at %1 px of the letter: %2 instead of %3")
                                           .arg(letterY).arg(seen.name(), wanted->name());
                            return false;
                        }
                    }
                    return checked > 5;
                };
                if (!spinUntil(showsTheLetter, 10000)) {
                    page->grab().save(QDir::currentPath() + QString("/letter-%1-%2-%3.png").arg(letter.height)
                                          .arg(sidePeak ? "side-peak" : "compact").arg(place.name));
                    ADD_FAILURE() << mismatch.toStdString();
                }
            }
            // A letter of any height has a view that the graphics stack can draw.
            ASSERT_NE(html->webWidget(), nullptr);
            EXPECT_LE(html->webWidget()->height(), 4096);
        }
    closeWindow();
    applyAppearance(VeltronaAppearance::light);
}

}  // namespace

TEST_F(LetterHeights, EveryHeightShowsItsOwnContentLight)
{
    showEveryHeight(VeltronaAppearance::light);
}

TEST_F(LetterHeights, EveryHeightShowsItsOwnContentDark)
{
    showEveryHeight(VeltronaAppearance::dark);
}
