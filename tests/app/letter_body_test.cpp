// Choosing the body view of a letter, plain text with its links, the placeholder, and a letter
// that sets no colours in the dark appearance.
#include "LetterViewFixture.h"

#include "letters/LetterBodyViews.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <optional>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Leaves the formatted page unset, so a LetterBody made from the result shows text; tests that
// want the HTML view assign letter.formatted afterwards.
Letter plainLetter(QString text, bool previewOnly = false)
{
    Letter letter;
    letter.id = "m1";
    letter.text = std::move(text);
    letter.previewOnly = previewOnly;
    return letter;
}

// Sets the appearance for one scope. The destructor goes to light, not to whatever was set before,
// so nesting two of these would not bring back the outer one.
struct Appearance {
    explicit Appearance(VeltronaAppearance appearance) { applyAppearance(appearance); }
    ~Appearance() { applyAppearance(VeltronaAppearance::light); }
};

// HSL lightness from 0 to 1, the mean of the strongest and weakest channel: white gives 1 and
// #203040 gives (64 + 32) / 2 / 255, about 0.19.
double lightness(QColor colour)
{
    return colour.toHsl().lightnessF();
}

}  // namespace

// A formatted page takes precedence over the preview flag: the second row sets both and still
// expects the HTML view alone, without a caption.
TEST(LetterBody, ShowsHTMLOrTextWithTheCaptionOnlyForPreviews)
{
    struct Case {
        const char* name;
        bool html;
        bool previewOnly;
        bool htmlView, caption, text;
    } cases[] = {
        {"html", true, false, true, false, false},
        {"html of a preview", true, true, true, false, false},
        {"text", false, false, false, false, true},
        {"preview", false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Letter letter = plainLetter("Bonjour", c.previewOnly);
        if (c.html)
            letter.formatted = letterPage("<p>Bonjour</p>");
        LetterBody body(letter);
        // The accessors return null for a part that was not built, so each row checks what is
        // absent as well as what is present.
        EXPECT_EQ(body.htmlView() != nullptr, c.htmlView);
        EXPECT_EQ(body.caption() != nullptr, c.caption);
        EXPECT_EQ(body.plainText() != nullptr, c.text);
        if (body.caption()) {
            EXPECT_EQ(body.caption()->text(), "Aperçu de Gmail");
            // Above the text.
            const auto* layout = body.layout();
            EXPECT_EQ(layout->indexOf(body.caption()), 0);
            EXPECT_EQ(layout->indexOf(body.plainText()), 1);
        }
        if (body.plainText()) {
            EXPECT_EQ(body.plainText()->toPlainText(), "Bonjour");
        }
    }
}

// What counts is the page's id, not its markup: setting the same letter again keeps the view,
// while a second letterPage with identical HTML replaces it.
TEST(LetterBody, ANewPageIdentityStartsOverWithAFreshView)
{
    Letter letter = plainLetter("Bonjour");
    letter.formatted = letterPage("<p>Un</p>");
    LetterBody body(letter);
    // A QPointer turns null when its object is destroyed, so the isNull check below also proves
    // that setLetter deletes the old view before it returns, not in a later turn of the event
    // loop.
    QPointer<HTMLLetterView> first = body.htmlView();
    body.setLetter(letter);
    EXPECT_EQ(body.htmlView(), first.data());
    letter.formatted = letterPage("<p>Un</p>");
    body.setLetter(letter);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(body.htmlView(), nullptr);
    EXPECT_EQ(body.htmlView()->mailID(), letter.formatted->id);
    // The height of the old page must not carry over: the new view has none until its own page is
    // measured.
    EXPECT_FALSE(body.htmlView()->pageHeight());
}

TEST(LetterBody, PlainTextLinksOpenThroughTheOpener)
{
    RecordingOpener recorder;
    const QString text = "Bonjour,\r\nle compte rendu : https://exemple.fr/cr?id=4 et www.exemple.org.\n"
                         "Écris-moi à ami@exemple.fr.";
    PaneWindow window;
    auto* body = window.add(new LetterBody(plainLetter(text), recorder.opener()));
    ASSERT_TRUE(window.show());
    PlainLetterText* plain = body->plainText();
    ASSERT_EQ(plain->linkedText().links.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // linkRect answers in the widget's coordinates while the click goes to the viewport, hence
        // the mapping.
        const QRect link = plain->linkRect(i);
        QTest::mouseClick(plain->viewport(), Qt::LeftButton, {}, plain->viewport()->mapFrom(plain, link.center()));
    }
    EXPECT_EQ(*recorder.opened, QList<QUrl>({QUrl("https://exemple.fr/cr?id=4"), QUrl("http://www.exemple.org/")}));
    // The text is whole and selectable; the view is as tall as its text.
    EXPECT_EQ(plain->toPlainText(), QString(text).remove('\r'));
    EXPECT_TRUE(plain->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A maximum of 0 means the text view has nothing to scroll by itself.
    EXPECT_EQ(plain->verticalScrollBar()->maximum(), 0);
}

// An invisible character inside an address: the line shows one address, so the whole of it is
// the link (where browsers read it whole) or none of it is.
TEST(LetterBody, PlainTextLinksAreWholeAddresses)
{
    const struct {
        QString address;
        // With std::nullopt the address must not be a link at all, and a click on it must open
        // nothing.
        std::optional<QUrl> opened;
    } cases[] = {
        {"https://attacker.example\u00AD.paypal.com/login", QUrl("https://attacker.example.paypal.com/login")},
        {"https://attacker.example\u200B.paypal.com/login", QUrl("https://attacker.example.paypal.com/login")},
        {"https://attacker.example\u200D.paypal.com/login", std::nullopt},
        {"https://attacker.example\u200E.paypal.com/login", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        RecordingOpener recorder;
        const QString text = "Voir " + c.address + " ici";
        PaneWindow window;
        auto* body = window.add(new LetterBody(plainLetter(text), recorder.opener()));
        ASSERT_TRUE(window.show());
        PlainLetterText* plain = body->plainText();
        // Every character of the address, the first as the last, is the link's or none is.
        const int first = int(text.indexOf(u"https"));
        // The index of the final n of login, since the word starts four characters earlier.
        const int last = int(text.indexOf(u"login")) + 4;
        for (const int position : {first, last}) {
            QTextCursor cursor(plain->document());
            // QTextCursor::charFormat describes the character before the cursor, so the cursor
            // goes one past the character being checked.
            cursor.setPosition(position + 1);
            EXPECT_EQ(cursor.charFormat().isAnchor(), c.opened.has_value()) << position;
        }
        QTextCursor end(plain->document());
        end.setPosition(last);
        // cursorRect is already in viewport coordinates and marks the left edge of the last
        // character; two pixels to the right land the click inside it.
        QTest::mouseClick(plain->viewport(), Qt::LeftButton, {}, plain->cursorRect(end).center() + QPoint(2, 0));
        EXPECT_EQ(*recorder.opened, c.opened ? QList<QUrl>{*c.opened} : QList<QUrl>{});
    }
}

// The text view takes its full height, so the pane around it is what scrolls, and a wheel turn
// over the text has to reach that pane.
TEST(LetterBody, LongPlainTextGrowsAndTheWheelScrollsThePane)
{
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QString("Ligne %1 du message.\n").arg(i);
    PaneWindow window({500, 300});
    auto* body = window.add(new LetterBody(plainLetter(text)));
    ASSERT_TRUE(window.show());
    // The pane gets its scroll range only once the layout has settled, which takes some turns of
    // the event loop.
    ASSERT_TRUE(spinUntil([&] { return window.area.verticalScrollBar()->maximum() > 0; }));
    EXPECT_GT(body->plainText()->height(), 120 * body->plainText()->fontMetrics().height());
    QWidget* target = body->plainText()->viewport();
    const QPointF local(50, 50);
    // An angle delta of -120 is one notch of an ordinary wheel, turned downwards; the pixel delta
    // is left empty.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_GT(window.area.verticalScrollBar()->value(), 0);
}

TEST(LetterSkeleton, BarsFollowTheLetterShape)
{
    // The two shapes differ only by a header row, which adds two bars in front of the six of the
    // letter.
    LetterSkeleton plain(false), withHeader(true);
    const QList<QRectF> bars = plain.bars(500);
    ASSERT_EQ(bars.size(), 6);
    // Expected widths for a row of 500, from the greeting down to the last line.
    const double widths[] = {130, 480, 440, 310, 420, 230};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].width(), widths[i]);
        EXPECT_DOUBLE_EQ(bars[i].height(), 11);
        EXPECT_DOUBLE_EQ(bars[i].left(), 0);
    }
    EXPECT_DOUBLE_EQ(bars[0].top(), 4);
    // 12 between lines, 10 more after the greeting and after the first paragraph.
    EXPECT_DOUBLE_EQ(bars[1].top() - bars[0].bottom(), 22);
    EXPECT_DOUBLE_EQ(bars[2].top() - bars[1].bottom(), 12);
    EXPECT_DOUBLE_EQ(bars[4].top() - bars[3].bottom(), 22);
    // 4 above, six bars of 11, gaps of 22, 12, 12, 22 and 12, then 4 below: 4 + 66 + 80 + 4 = 154.
    EXPECT_EQ(plain.sizeHint().height(), 154);

    const QList<QRectF> headed = withHeader.bars(500);
    ASSERT_EQ(headed.size(), 8);
    EXPECT_EQ(headed[0], QRectF(0, 4.5, 140, 11));
    // The second header bar ends at the right edge, 404 + 96 = 500. Both bars sit centred in a row
    // of 20: (20 - 11) / 2 = 4.5.
    EXPECT_EQ(headed[1], QRectF(404, 4.5, 96, 11));
    EXPECT_DOUBLE_EQ(headed[2].top(), 20 + 11 + 4);
    // The header row and the space after it add 20 + 11 = 31 to the 154 of the plain shape.
    EXPECT_EQ(withHeader.sizeHint().height(), 185);
    // A narrow row shares its width but keeps the gap.
    const QList<QRectF> narrow = withHeader.bars(130);
    // At full width the two bars and the gap need 140 + 12 + 96 = 248, more than 130, so both must
    // shrink. The tolerance absorbs rounding in the shared widths.
    EXPECT_NEAR(narrow[1].left() - narrow[0].right(), 12, 1e-9);
    EXPECT_EQ(plain.accessibleName(), "Chargement du message");
}

// Only a letter without colours in the dark appearance gets a white page. One that sets its own
// keeps them in both appearances, and one without any in light lets the pane show through.
TEST(LetterDarkAppearance, ALetterWithoutColoursStaysReadable)
{
    struct Case {
        const char* name;
        VeltronaAppearance appearance;
        QString body;
        std::optional<QColor> pageBackground;  // none: the pane shows through
    } cases[] = {
        {"no colours, dark", VeltronaAppearance::dark, "<p>Bonjour</p>", QColor(Qt::white)},
        {"no colours, light", VeltronaAppearance::light, "<p>Bonjour</p>", std::nullopt},
        {"own colours, dark", VeltronaAppearance::dark,
         "<div style=\"background:#203040;color:#f0f0f0;height:120px\">Bonjour</div>", QColor("#203040")},
        {"own colours, light", VeltronaAppearance::light,
         "<div style=\"background:#203040;color:#f0f0f0;height:120px\">Bonjour</div>", QColor("#203040")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window, so the widgets are destroyed before the appearance goes back
        // to light.
        Appearance appearance(c.appearance);
        PaneWindow window;
        window.area.setBackgroundRole(QPalette::Window);
        QPalette palette = window.area.palette();
        palette.setColor(QPalette::Window, VeltronaColors::windowBackground());
        window.area.setPalette(palette);
        // The content must not paint a background of its own, or it would hide the pane colour
        // that a transparent page is expected to show.
        window.content->setAutoFillBackground(false);
        auto* view = window.add(new HTMLLetterView(letterPage("<div style=\"min-height:120px\">" + c.body + "</div>")));
        ASSERT_TRUE(window.show());
        ASSERT_TRUE(waitForHeight(*view));
        ASSERT_TRUE(spinUntil([&] { return !view->webView()->page()->isLoading(); }));
        // The pane as drawn with the page the engine drew over it (the engine paints outside the
        // widgets' own painting). The page's first frame after its resize comes a little later.
        const QColor expectedBehind = c.pageBackground.value_or(VeltronaColors::windowBackground());
        // These live outside the lambda so that the checks after the wait see the values of its
        // last attempt.
        QImage shot;
        QColor behind;
        int contrast = 0;
        // The result is ignored on purpose: after a timeout the expectations below fail with the
        // measured colour and contrast, which says more than a failed wait.
        spinUntil([&] {
            shot = window.area.viewport()->grab().toImage();
            const QPoint pageOrigin = view->webView()->mapTo(window.area.viewport(), QPoint(0, 0));
            QPainter painter(&shot);
            painter.drawImage(pageOrigin, view->webView()->grab().toImage());
            painter.end();
            const QRect pageRect(pageOrigin, view->webView()->size());
            // Near the right edge at mid-height, away from the short word at the left, so the
            // pixel is background and not text.
            behind = shot.pixelColor(pageRect.right() - 20, pageRect.center().y());
            // Starting from the opposite extremes lets the first pixel set both values.
            int darkest = 255, lightest = 0;
            // QRect::bottom() is the last row inside the rectangle, hence <=. The second bound
            // keeps the scan within the image when the page reaches below the pane.
            for (int y = pageRect.top(); y <= std::min(pageRect.bottom(), shot.height() - 1); ++y)
                for (int x = pageRect.left(); x <= std::min(pageRect.right(), shot.width() - 1); ++x) {
                    darkest = std::min(darkest, qGray(shot.pixel(x, y)));
                    lightest = std::max(lightest, qGray(shot.pixel(x, y)));
                }
            // On the 0 to 255 grey scale: #f0f0f0 text is 240 and the #203040 behind it 45, a
            // difference of 195 against the 120 required.
            contrast = lightest - darkest;
            return std::abs(lightness(behind) - lightness(expectedBehind)) < 0.05 && contrast > 120;
        }, 10000);
        // Set to an existing folder, the variable keeps one picture per row, letter-0.png to
        // letter-3.png. The number is the row's index, which works because c refers to the array
        // element itself.
        if (qEnvironmentVariableIsSet("VELTRONA_TEST_SHOTS"))
            shot.save(QString("%1/letter-%2.png").arg(qEnvironmentVariable("VELTRONA_TEST_SHOTS")).arg(&c - cases));
        EXPECT_LT(std::abs(lightness(behind) - lightness(expectedBehind)), 0.05) << behind.name().toStdString();
        // Whatever the appearance, the text stands out from what is behind it.
        EXPECT_GT(contrast, 120) << "the letter has no readable contrast";
    }
}
