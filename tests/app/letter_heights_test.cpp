// HTML letters of any height in the real reading pane, light and dark, compact and side peak: the
// pane scrolled to a letter's top, middle and bottom shows the letter's own content there (bands
// of known colours, read back from the drawn window), never black, never another part of the
// letter, and the process stays up.
#include "app/WindowFixture.h"
#include "BandedLetter.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "look/VeltronaAppearance.h"
#include "reading/LetterHeader.h"
#include "reading/ReadingPage.h"
#include "reading/ReadingView.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

using namespace veltrona;
using namespace veltrona::test;

namespace {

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
    ASSERT_TRUE(openMailbox(4));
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
            const QWidget* viewport = area->viewport();
            QScrollBar* bar = area->verticalScrollBar();
            const int letterTop = html->mapTo(area->widget(), QPoint(0, html->sheetMargin())).y();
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
                    mismatch = shownMismatch(page.get(), area, html, [&](int y) { return letter.colourAt(y); });
                    return mismatch.isEmpty();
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
