/*
 * Checks the look of the app against fixed tables: packaged files, icon names and drawing, fonts
 * and motion curves. The resource and catalogue tests establish that names, enum values and files
 * agree, and the drawing tests then rely on that by walking the same catalogue. Drawn output is
 * judged by reading pixels or glyph indexes back, through the helpers in the unnamed namespace and
 * the glyph helpers under test. Two process-wide facts shape the outcome: the icon theme, which
 * one test changes and puts back, and whether Inter is installed, without which the checks on its
 * glyphs are skipped.
 */
#include "list/MailboxRow.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "look/VeltronaMotion.h"
#include "look/VeltronaResources.h"
#include "settings/PreferencePreviewPicker.h"
#include "welcome/WelcomeLetters.h"

#include "support/DrawnGlyphs.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QGlyphRun>
#include <QRawFont>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QSvgRenderer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace veltrona;

TEST(VeltronaResources, EveryPackagedFileLoads)
{
    const QStringList paths = VeltronaResources::allPaths();
    // 32 icons, the trash symbol, the motion file, six previews and the application icon.
    EXPECT_EQ(paths.size(), 41) << paths.join(QLatin1Char(' ')).toStdString();
    for (const QString& path : paths) {
        const std::string name = path.toStdString();
        // The suffix picks the decoder, and an unlisted suffix fails the test, so a new kind of
        // resource needs its own branch here.
        if (path.endsWith(QLatin1String(".svg"))) {
            QSvgRenderer renderer(path);
            EXPECT_TRUE(renderer.isValid()) << name;
            // An SVG can parse and still give no size, which would leave nothing to scale from.
            EXPECT_FALSE(renderer.defaultSize().isEmpty()) << name;
        } else if (path.endsWith(QLatin1String(".png"))) {
            const QImage image(path);
            EXPECT_FALSE(image.isNull()) << name;
            // The cast keeps the division from truncating: 600 by 400 gives 1.5 rather than 1. It
            // also means a picture that failed to load, with height 0, fails the comparison
            // instead of dividing an integer by zero.
            EXPECT_NEAR(double(image.width()) / image.height(), 1.5, 0.01) << name;
        } else if (path.endsWith(QLatin1String(".json"))) {
            QFile file(path);
            // ASSERT rather than EXPECT, here and on the decoded tracks, because the steps after
            // them read the file and dereference the optional.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            const auto tracks = decodeLetterTracks(file.readAll());
            ASSERT_TRUE(tracks.has_value()) << name;
            EXPECT_FALSE(tracks->isEmpty()) << name;
        } else {
            ADD_FAILURE() << "unexpected resource " << name;
        }
    }
    // Previews are also looked up by their short names, which the path list alone would not
    // exercise.
    for (const char* name : {"light", "dark", "compact-light", "compact-dark", "side-peak-light", "side-peak-dark"}) {
        EXPECT_FALSE(demoPreview(QString::fromLatin1(name)).isNull()) << name;
    }
}

TEST(VeltronaIconCatalogue, HasAll32CasesInOrderWithTheirFiles)
{
    const auto& all = allVeltronaIcons();
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all.front(), VeltronaIcon::sidebar);
    EXPECT_EQ(all.back(), VeltronaIcon::close);
    std::set<QString> names;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The list position must equal the enum value, from 0 to 31. Adding or moving an
        // enumerator without the same change to the list fails here.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        const QString raw = rawValue(all[i]);
        names.insert(raw);
        // The name must lead back to the same icon, so the two conversions cannot drift apart.
        EXPECT_EQ(veltronaIconFromRaw(raw), all[i]) << raw.toStdString();
        EXPECT_TRUE(QFileInfo::exists(VeltronaResources::iconPath(raw))) << raw.toStdString();
    }
    // The set drops duplicates: two icons sharing one name would leave 31 entries.
    EXPECT_EQ(names.size(), 32u);
}

TEST(VeltronaIconCatalogue, OnlyExactBaseNamesNameAnIcon)
{
    // An empty optional means the text names no icon. The rejected texts cover an enumerator's own
    // name ("search"), a different letter case, a file extension left on, and empty text.
    struct Case {
        const char* raw;
        std::optional<VeltronaIcon> icon;
    } cases[] = {
        {"magnifying-glass", VeltronaIcon::search},
        {"search", std::nullopt},
        {"Magnifying-glass", std::nullopt},
        {"magnifying-glass.svg", std::nullopt},
        {"", std::nullopt},
        {"x", VeltronaIcon::close},
        {"keyboard", VeltronaIcon::keyboard},
        {"sidebar-simple", VeltronaIcon::sidebar},
        {"warning-circle", VeltronaIcon::warning},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(veltronaIconFromRaw(QString::fromLatin1(c.raw)), c.icon) << c.raw;
    }
}

namespace {

// Some ink in `tint`, but not a filled square: the artwork's alpha made it through. Every opaque
// pixel is in the tint.
void expectTintedArt(const QImage& picture, const QColor& tint, qreal dpr, const std::string& name)
{
    // One known format with separate alpha lets the colour channels be compared directly with the
    // tint.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double coverage = 0;
    bool tinted = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The sum of alphas measures ink in whole pixels: two half-covered pixels count as
            // one.
            coverage += c.alphaF();
            // Faint pixels are left out because premultiplied storage rounds their colour. A
            // channel of 200 at alpha 128 is stored as 100 and comes back as 199, within the
            // tolerance of 2; at alpha 10 it is stored as 8 and comes back as 204.
            if (c.alpha() < 128)
                continue;
            tinted = tinted && std::abs(c.red() - tint.red()) <= 2 && std::abs(c.green() - tint.green()) <= 2
                     && std::abs(c.blue() - tint.blue()) <= 2;
        }
    }
    // The bounds grow with the pixel count. At ratio 1 a 16-point square has 256 pixels, so a
    // filled one exceeds 200 and a blank one stays under 8; at ratio 2 the limits are 32 and 800
    // out of 1024. The lower bound also matters because the tint check passes when no pixel is
    // opaque enough to be compared.
    EXPECT_GT(coverage, 8 * dpr * dpr) << name;
    EXPECT_LT(coverage, 200 * dpr * dpr) << name;
    EXPECT_TRUE(tinted) << name;
}

// The icon drawn at 16 points in `tint`, for both pixel ratios.
void expectTintedArt(VeltronaIcon icon, const QColor& tint)
{
    const std::string name = rawValue(icon).toStdString();
    for (const qreal dpr : {1.0, 2.0}) {
        const QPixmap pixmap = templateImage(icon, QSize(16, 16), tint, dpr);
        // At ratio 2 the pixmap holds 32 by 32 pixels but must still report 16 by 16 points, or it
        // would be laid out at double size.
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16)) << name;
        expectTintedArt(pixmap.toImage(), tint, dpr, name);
    }
}

}  // namespace

TEST(VeltronaIconImages, AreTheArtworksAlphaInTheCallersTint)
{
    for (VeltronaIcon icon : allVeltronaIcons())
        expectTintedArt(icon, QColor(12, 140, 200));
}

// The launch parses the first screen's icons on the pool while the window's thread may already
// draw them: each is parsed once, by whichever thread comes first, and draws the same either way.
TEST(VeltronaIconImages, ParsedOnThePoolWhileTheWindowDrawsThem)
{
    const QList<VeltronaIcon> all(allVeltronaIcons().begin(), allVeltronaIcons().end());
    // Taken before the task starts, since inside the lambda the current thread would be the
    // pool's.
    QThread* window = QThread::currentThread();
    QFuture<void> ahead = QtConcurrent::run([all, window] { parseIcons(all, window); });
    // This thread walks the list from the back, against the order handed to the pool, so the two
    // do not simply follow each other through the same icons.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        expectTintedArt(*it, QColor(200, 40, 90));
    ahead.waitForFinished();
    // A second round in another tint, after the pool has finished: a picture kept from the first
    // round with its colour baked in would fail.
    for (VeltronaIcon icon : all)
        expectTintedArt(icon, QColor(12, 140, 200));
}

TEST(VeltronaIconImages, TheTrashIsOurOwnTintedArtWhateverTheDesktopTheme)
{
    // The desktop's theme may have no trash at all, or a full-colour one: neither shows.
    const QString themeBefore = QIcon::themeName();
    const QColor tint(12, 140, 200);
    QImage first;
    for (const char* theme : {"Adwaita", "hicolor", "veltrona-no-such-theme"}) {
        SCOPED_TRACE(theme);
        QIcon::setThemeName(QString::fromLatin1(theme));
        for (const bool asIcon : {false, true}) {
            const QPixmap pixmap = asIcon ? MailboxStyle::qicon(QStringLiteral("trash"), tint).pixmap(QSize(16, 16))
                                          : MailboxStyle::icon(QStringLiteral("trash"), QSize(16, 16), tint, 1.0);
            ASSERT_FALSE(pixmap.isNull());
            // Images in different formats never compare equal, so both ways of asking are brought
            // to one format before the comparison.
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            expectTintedArt(image, tint, 1.0, asIcon ? "as a QIcon" : "as a picture");
            // The first of the six pictures, three themes by two ways of asking, becomes the
            // reference that the others must match pixel for pixel.
            if (first.isNull())
                first = image;
            EXPECT_TRUE(image == first) << asIcon;
        }
    }
    // The theme name belongs to the whole process, so later tests would otherwise run under the
    // invented theme.
    QIcon::setThemeName(themeBefore);
    EXPECT_EQ(rawValue(VeltronaSymbol::trash), QStringLiteral("trash"));
}

TEST(VeltronaIconImages, QIconDrawsAtTheAskedSize)
{
    const QIcon icon = veltronaQIcon(VeltronaIcon::gear, Qt::red);
    const QPixmap pixmap = icon.pixmap(QSize(24, 24));
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(24, 24));
    const QPixmap disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled);
    EXPECT_FALSE(disabled.isNull());
}

TEST(VeltronaIconLabelWidget, ShowsTheTextBesideASquareIconOfTheGivenSize)
{
    VeltronaIconLabel label(VeltronaIcon::warning, QStringLiteral("Attention"), 14);
    // Sizes the label and its children without showing it; the geometry compared at the end
    // depends on this.
    label.adjustSize();
    EXPECT_EQ(label.text(), QStringLiteral("Attention"));
    QWidget* image = label.iconWidget();
    EXPECT_EQ(image->width(), 14);
    // Only the width is exact: the icon's widget may be taller than the artwork.
    EXPECT_GE(image->height(), 14);
    label.setTint(QColor(200, 0, 0));
    const QImage drawn = image->grab().toImage();
    int red = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Counts pixels close to the pure tint. An edge pixel half blended with white comes to
            // about (228, 128, 128), and its green keeps it out.
            red += c.red() > 150 && c.green() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 10);
    EXPECT_LT(image->geometry().right(), label.textLabel()->geometry().left());
}

// A notice's text the user may select shows what is selected, also where it breaks a long word.
TEST(VeltronaIconLabelWidget, ASelectedNoticeShowsItsSelection)
{
    VeltronaIconLabel label(VeltronaIcon::warning, QStringLiteral("Impossible d’écrire /home/moi/.local/share/"
                                                                  "veltrona/brouillons/un-dossier-tres-long"), 14);
    QLabel* text = label.textLabel();
    text->setWordWrap(true);
    // QLabel accepts a selection set from code only when its text is selectable.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = text->palette();
    // A highlight colour chosen to satisfy the pixel count below, which wants blue above 200 and
    // red under 40.
    palette.setColor(QPalette::Highlight, QColor(0, 0, 230));
    text->setPalette(palette);
    // The height is asked for after word wrap is on, since it depends on how many lines the text
    // takes at 160 pixels.
    label.resize(160, label.heightForWidth(160));
    const auto blue = [&] {
        const QImage drawn = text->grab().toImage();
        int count = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                count += drawn.pixelColor(x, y).blue() > 200 && drawn.pixelColor(x, y).red() < 40 ? 1 : 0;
        return count;
    };
    // No such blue before the selection, so whatever is counted afterwards comes from the
    // highlight.
    EXPECT_EQ(blue(), 0);
    text->setSelection(0, static_cast<int>(text->text().size()));
    ASSERT_TRUE(text->hasSelectedText());
    EXPECT_GT(blue(), 200);
}

TEST(VeltronaFonts, UseInterAtTheDesignSizesAndWeights)
{
    struct Case {
        const char* name;
        QFont font;
        double points;
        QFont::Weight weight;
        bool scales;
    } cases[] = {
        {"body", VeltronaFont::body(), 13, QFont::Normal, true},
        {"messageBody", VeltronaFont::messageBody(), 15, QFont::Normal, true},
        {"fieldLabel", VeltronaFont::fieldLabel(), 12, QFont::Medium, true},
        {"recipientLabel", VeltronaFont::recipientLabel(), 14, QFont::Medium, true},
        {"date", VeltronaFont::date(), 12, QFont::Normal, true},
        {"navigation", VeltronaFont::navigation(), 14, QFont::Normal, true},
        {"sectionTitle", VeltronaFont::sectionTitle(), 17, QFont::DemiBold, true},
        {"caption", VeltronaFont::caption(), 10, QFont::Normal, true},
        {"rowIcon", VeltronaFont::rowIcon(), 12, QFont::Medium, false},
    };
    const bool interInstalled = QFontDatabase::hasFamily(QStringLiteral("Inter"));
    const qreal dpi = 96;  // Xvfb's logical resolution
    for (const auto& c : cases) {
        const double scale = c.scales ? VeltronaFont::textScale() : 1.0;
        // The design's points are pixels at 96 dpi: body text of 13 at scale 1 is a font of 9.75
        // points, and 9.75 * 96 / 72 gives 13 back.
        EXPECT_NEAR(c.font.pointSizeF() * dpi / 72, c.points * scale, 0.01) << c.name;
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
        if (interInstalled && c.scales) {
            EXPECT_EQ(QFontInfo(c.font).family(), QStringLiteral("Inter")) << c.name;
        }
    }
    // The loop multiplies its expectation by this same scale, so an absurd value would pass there;
    // these bounds catch it.
    EXPECT_GT(VeltronaFont::textScale(), 0.5);
    EXPECT_LT(VeltronaFont::textScale(), 2.0);
    EXPECT_EQ(VeltronaFont::face("SFProText-Semibold", 15, TextStyle::body).weight(), QFont::DemiBold);
    // Fixed text ignores the text scale: 30 * 72 / 96 is 22.5 points whatever the user's setting.
    EXPECT_NEAR(VeltronaFont::face("SFProText-Regular", 30, TextStyle::fixed).pointSizeF(), 30 * 72 / dpi, 0.01);
}

using test::drawnGlyphs;
using test::glyphsOf;

TEST(VeltronaFonts, FindTheSequencesContextualFormsRedraw)
{
    using Ranges = QList<std::pair<qsizetype, qsizetype>>;
    // Each form is a start and a length in the text. In "Écran 1920x1080" the range {9, 3} is
    // "0x1", the sign with one digit on each side. Overlapping ranges are joined: "1x2" and "2x3"
    // in "1x2x3" become {0, 5}. A letter after the x, spaces around it or a capital X give no
    // range.
    struct Case {
        QString text;
        Ranges forms;
    } cases[] = {
        {"0x1F", {{0, 3}}},
        {"Écran 1920x1080", {{9, 3}}},
        {"a->b", {{1, 2}}},
        {"<- retour, => suite", {{0, 2}, {11, 2}}},
        {"<->", {{0, 3}}},
        {"-->", {{1, 2}}},
        {"1x2x3", {{0, 5}}},
        {"0xA1 x1 1 x 2 1X2 box", {}},
        {"a-b > c = d", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeltronaFont::contextualForms(c.text), c.forms) << c.text.toStdString();
}

// Inter draws "0x1F" with a multiplication sign and "->" as an arrow; mail text draws the
// characters it holds, and keeps its shaping where nothing would change.
TEST(VeltronaFonts, MailTextShowsTheCharactersItHolds)
{
    QFont inter(QStringLiteral("Inter"));
    inter.setPixelSize(20);
    if (QFontInfo(inter).family() != QStringLiteral("Inter"))
        GTEST_SKIP() << "Inter is not installed";
    // The raw font maps each character straight to its glyph with no shaping, which makes it the
    // reference for text drawn as written.
    const QRawFont raw = QRawFont::fromFont(inter);
    for (const QString text : {"0x1F", "1920x1080", "a->b", "<= 3 => 4 <-"}) {
        SCOPED_TRACE(text.toStdString());
        // Checked first, because if the font stopped substituting these glyphs, the next
        // expectation would hold without proving anything.
        EXPECT_NE(glyphsOf(text, inter), raw.glyphIndexesForString(text)) << "the font no longer redraws this";
        EXPECT_EQ(glyphsOf(text, VeltronaFont::forMailText(inter, text)), raw.glyphIndexesForString(text));
    }
    // Text without such a sequence gets the very same font back, so its kerning is untouched.
    EXPECT_EQ(VeltronaFont::forMailText(inter, u"AV To"), inter);

    // In a letter only the sequences lose their shaping: "AV" stays kerned.
    QTextDocument document;
    document.setDefaultFont(inter);
    document.setPlainText(QStringLiteral("AV 0x1F\nsuite -> fin"));
    // Runs once the text is in place, as it works on the document's contents.
    VeltronaFont::keepCharacters(document);
    // Wide enough to keep each block on one line.
    document.setTextWidth(1000);
    const QTextBlock first = document.firstBlock();
    const QTextBlock second = first.next();
    // Lays the blocks out now (the document does it when drawn).
    (void)document.documentLayout()->blockBoundingRect(first);
    (void)document.documentLayout()->blockBoundingRect(second);
    // Kerning moves glyphs without replacing them, so the whole block can be compared by index
    // even though "AV" is still shaped.
    EXPECT_EQ(drawnGlyphs(*first.layout(), first.length()), raw.glyphIndexesForString(QStringLiteral("AV 0x1F")));
    EXPECT_EQ(drawnGlyphs(*second.layout(), second.length()), raw.glyphIndexesForString(QStringLiteral("suite -> fin")));
    // Where "V" stands after "A": nearer with kerning.
    const auto advanceOfA = [&](const QTextLayout& layout) {
        for (const QGlyphRun& run : layout.glyphRuns(0, 2)) {
            const QList<quint32> indexes = run.glyphIndexes();
            // Accepts only a run that starts with the glyph of "A" and holds a second one, whose
            // position gives the distance.
            if (indexes.size() >= 2 && indexes[0] == raw.glyphIndexesForString(QStringLiteral("A")).first())
                return run.positions()[1].x() - run.positions()[0].x();
        }
        return qreal(-1);
    };
    // The same two letters laid out alone in the plain font give the distance that shaping
    // produces.
    QTextLayout alone(QStringLiteral("AV"), inter);
    alone.beginLayout();
    alone.createLine();
    alone.endLayout();
    EXPECT_DOUBLE_EQ(advanceOfA(*first.layout()), advanceOfA(alone));
    // Proves that the reference itself is kerned; otherwise two unkerned layouts would agree
    // above.
    EXPECT_LT(advanceOfA(alone), raw.advancesForGlyphIndexes(raw.glyphIndexesForString(QStringLiteral("A"))).first().x());
}

// A row draws each text in its own face: unshaped only where the text needs it.
TEST(VeltronaFonts, RowsDrawMailTextAsWritten)
{
    MailboxRowData data;
    data.id = "r";
    data.correspondent = "Alice -> Bob";
    data.subject = "Écran 1920x1080";
    const MailboxRow::Texts texts = MailboxRow::layOut(data, QString(), 900, MailboxRow::Geometry{});
    // The strategy is a set of flags, so the bit is tested on its own rather than the whole value
    // compared.
    EXPECT_TRUE(texts.correspondentFont.styleStrategy() & QFont::PreferNoShaping);
    EXPECT_TRUE(texts.subjectFont.styleStrategy() & QFont::PreferNoShaping);
    // The same row with ordinary text: an accent, as in "Réunion", is no reason to give up
    // shaping.
    data.correspondent = "Alice";
    data.subject = "Réunion";
    const MailboxRow::Texts plain = MailboxRow::layOut(data, QString(), 900, MailboxRow::Geometry{});
    EXPECT_FALSE(plain.correspondentFont.styleStrategy() & QFont::PreferNoShaping);
    EXPECT_FALSE(plain.subjectFont.styleStrategy() & QFont::PreferNoShaping);
}

TEST(VeltronaMotionCurves, HaveTheDesignDurations)
{
    // Leaving is quicker than arriving: 150 against 200 milliseconds for the panel, 120 against
    // 180 for the composer.
    struct Case {
        const char* name;
        VeltronaMotionCurve motion;
        int milliseconds;
        QEasingCurve::Type type;
    } cases[] = {
        {"sidebar", VeltronaMotion::sidebar(), 180, QEasingCurve::InOutQuad},
        {"panelIn", VeltronaMotion::panelIn(), 200, QEasingCurve::OutQuad},
        {"panelOut", VeltronaMotion::panelOut(), 150, QEasingCurve::OutQuad},
        {"composerIn", VeltronaMotion::composerIn(), 180, QEasingCurve::OutQuad},
        {"composerOut", VeltronaMotion::composerOut(), 120, QEasingCurve::OutQuad},
        {"button", VeltronaMotion::button(), 120, QEasingCurve::OutQuad},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.motion.milliseconds, c.milliseconds) << c.name;
        // Curves are compared by type alone.
        EXPECT_EQ(c.motion.curve.type(), c.type) << c.name;
    }
}
