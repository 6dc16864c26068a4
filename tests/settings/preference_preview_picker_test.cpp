/*
 * Checks a row of captioned thumbnails used to choose one option, and the appearance picker built
 * around it. A selection set from code only marks the option, while a click marks it and also
 * reports a write; the appearance picker turns that write into a stored setting and an
 * application-wide light or dark state. The tests read widget properties, grabbed pixels and
 * accessibility data. Geometry and pixels are meaningful only once the picker has been shown and
 * laid out, so those tests show it first. The stored setting and the appearance outlive a picker,
 * so the test that changes them puts them back.
 */
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaResources.h"
#include "settings/PreferencePreviewPicker.h"
#include "settings/VeltronaAppearancePicker.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include "look/VeltronaSettings.h"
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// The colour is captured by value, so the returned painter function stays valid after this call,
// whenever the thumbnail paints.
PreferencePreviewPicker::Preview solid(QColor colour)
{
    return [colour](QPainter& painter, const QRectF& area) { painter.fillRect(area, colour); };
}

// The order fixes the indexes used throughout: 0 is "compact" and 1 is "sidePeak". Each call
// builds an equal list, so tests can compare against a fresh one.
QList<PreferencePreviewPicker::Option> twoOptions()
{
    return {{QStringLiteral("compact"), QStringLiteral("Compact"), solid(Qt::red)},
            {QStringLiteral("sidePeak"), QStringLiteral("Volet latéral"), solid(Qt::blue)}};
}

}  // namespace

TEST(PreferencePreviewPicker, ColumnsShareTheWidthAndTheChosenOneIsMarked)
{
    PreferencePreviewPicker picker(QStringLiteral("Disposition"), twoOptions());
    picker.setAccent(QColor(10, 120, 90));
    picker.setSelection(QStringLiteral("sidePeak"));
    picker.resize(420, 200);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, 5000));

    EXPECT_EQ(picker.title(), QStringLiteral("Disposition"));
    ASSERT_EQ(picker.count(), 2);
    EXPECT_NEAR(picker.thumbnail(0)->width(), picker.thumbnail(1)->width(), 1);
    // Two equal columns and a gap of 12 fill the picker: (420 - 12) / 2 gives 204 for each. The
    // tolerances leave room for rounding.
    EXPECT_NEAR(picker.thumbnail(0)->width() + picker.thumbnail(1)->width() + 12, 420, 2);

    struct Expect {
        bool selected;
        QFont::Weight weight;
        QColor colour;
    } expected[] = {{false, QFont::Normal, VeltronaColors::secondaryLabel()},
                    {true, QFont::DemiBold, VeltronaColors::primaryLabel()}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(picker.thumbnail(i)->selected(), expected[i].selected) << i;
        EXPECT_EQ(picker.caption(i)->font().weight(), expected[i].weight) << i;
        EXPECT_EQ(picker.caption(i)->palette().color(QPalette::WindowText), expected[i].colour) << i;
        EXPECT_EQ(picker.thumbnail(i)->accessibleName(), twoOptions()[i].label) << i;
    }
    // The ring is drawn in the accent around the chosen picture only, one point outside it.
    const QImage chosen = picker.thumbnail(1)->grab().toImage();
    const QImage other = picker.thumbnail(0)->grab().toImage();
    const qreal dpr = chosen.devicePixelRatio();
    // A grab is measured in device pixels, so logical positions are multiplied by the ratio. For a
    // thumbnail 204 wide at ratio 2, the point is (204, 2): the middle of the top edge, one
    // logical pixel down.
    const QPoint ringPoint(int(picker.thumbnail(1)->width() / 2 * dpr), int(1 * dpr));
    EXPECT_EQ(chosen.pixelColor(ringPoint).rgb(), QColor(10, 120, 90).rgb());
    EXPECT_NE(other.pixelColor(ringPoint).rgb(), QColor(10, 120, 90).rgb());
}

TEST(PreferencePreviewPicker, ClicksWriteTheOptionEvenWhenAlreadyChosen)
{
    PreferencePreviewPicker picker(QStringLiteral("Disposition"), twoOptions());
    picker.setSelection(QStringLiteral("compact"));
    picker.resize(420, 200);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, 5000));
    QSignalSpy writes(&picker, &PreferencePreviewPicker::selectionWritten);

    struct Click {
        int index;
        // The second click repeats the first on purpose: the selection does not change, yet a
        // write must still be reported, so the count goes 1, 2, 3.
        const char* selection;
    } clicks[] = {{1, "sidePeak"}, {1, "sidePeak"}, {0, "compact"}};
    int expectedWrites = 0;
    for (const Click& click : clicks) {
        QTest::mouseClick(picker.thumbnail(click.index), Qt::LeftButton, {},
                          picker.thumbnail(click.index)->rect().center());
        ++expectedWrites;
        EXPECT_EQ(picker.selection().toString(), QLatin1String(click.selection));
        ASSERT_EQ(writes.count(), expectedWrites);
        EXPECT_EQ(writes.last().at(0).toString(), QLatin1String(click.selection));
        EXPECT_TRUE(picker.thumbnail(click.index)->selected());
        // With two options, 1 - index is the other one, so this shows that the old mark is
        // cleared.
        EXPECT_FALSE(picker.thumbnail(1 - click.index)->selected());
    }
}

TEST(PreferencePreviewPicker, ThumbnailsKeepThreeToTwoWhateverTheirPicture)
{
    // A picture far taller than it is wide, next to an option with no picture function at all:
    // neither may influence the shape of its thumbnail.
    const QImage tall(40, 300, QImage::Format_RGB32);
    PreferencePreviewPicker picker(QStringLiteral("Thème"),
                                   {{1, QStringLiteral("Haute"), PreferencePreviewPicker::imagePreview(tall)},
                                    {2, QStringLiteral("Vide"), {}}});
    for (const int width : {300, 520, 760}) {
        picker.resize(width, 400);
        picker.show();
        // Lets the new size reach the layout before anything is measured.
        QApplication::processEvents();
        for (int i = 0; i < picker.count(); ++i) {
            const QRectF picture = picker.thumbnail(i)->pictureRect();
            EXPECT_NEAR(picture.width() / picture.height(), 1.5, 0.02) << width << " option " << i;
            // The thumbnail is 6 taller than its picture. A picture 150 wide is 100 high, for
            // example, and its thumbnail about 106.
            EXPECT_NEAR(picker.thumbnail(i)->height(), picture.height() + 6, 1.5) << width << " option " << i;
        }
    }
}

TEST(PreferencePreviewPicker, FollowsASelectionChangedElsewhere)
{
    PreferencePreviewPicker picker(QStringLiteral("Disposition"), twoOptions());
    QSignalSpy writes(&picker, &PreferencePreviewPicker::selectionWritten);
    picker.setSelection(QStringLiteral("compact"));
    EXPECT_TRUE(picker.thumbnail(0)->selected());
    picker.setSelection(QStringLiteral("sidePeak"));
    EXPECT_FALSE(picker.thumbnail(0)->selected());
    EXPECT_TRUE(picker.thumbnail(1)->selected());
    EXPECT_EQ(picker.caption(1)->font().weight(), QFont::DemiBold);
    // Selections set from code must stay silent. If they were reported as writes, a setting
    // changed elsewhere would be written back by the picker that merely follows it.
    EXPECT_EQ(writes.count(), 0);
}

TEST(VeltronaAppearancePicker, ListsTheThreeChoicesAndStoresThePickedOne)
{
    // The value is stored and applied before the picker exists, so the marked "Sombre" below shows
    // that the picker starts from the stored choice.
    VeltronaSettings().setValue(QLatin1String(veltronaAppearanceKey), QStringLiteral("dark"));
    applyStoredAppearance();
    VeltronaAppearancePicker picker;
    picker.resize(520, 200);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, 5000));
    PreferencePreviewPicker* inner = picker.picker();
    EXPECT_EQ(inner->title(), QStringLiteral("Thème"));
    ASSERT_EQ(inner->count(), 3);
    const char* labels[] = {"Clair", "Sombre", "Automatique"};
    const char* raws[] = {"light", "dark", "system"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inner->caption(i)->text(), QString::fromUtf8(labels[i])) << i;
    }
    EXPECT_TRUE(inner->thumbnail(1)->selected());

    // Starting from "dark" at index 1, this order makes each click a real change: system, light,
    // then dark. The dark state must therefore read false, false, true.
    for (int i : {2, 0, 1}) {
        QTest::mouseClick(inner->thumbnail(i), Qt::LeftButton, {}, inner->thumbnail(i)->rect().center());
        EXPECT_EQ(VeltronaSettings().value(QLatin1String(veltronaAppearanceKey)).toString(), QLatin1String(raws[i]));
        EXPECT_EQ(AppearanceState::instance().dark(), i == 1) << raws[i];  // "system": no portal, light
        EXPECT_TRUE(inner->thumbnail(i)->selected()) << raws[i];
    }
    VeltronaSettings().remove(QLatin1String(veltronaAppearanceKey));
    applyAppearance(VeltronaAppearance::light);
}

TEST(VeltronaAppearancePicker, TheAutomaticThumbnailIsLightOnTheLeadingHalfAndDarkOnTheOther)
{
    VeltronaAppearancePicker picker;
    picker.resize(600, 220);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, 5000));
    PreviewThumbnail* automatic = picker.picker()->thumbnail(2);
    const QImage image = automatic->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QRectF picture = automatic->pictureRect();
    const QImage light = demoPreview(QStringLiteral("light"));
    const QImage dark = demoPreview(QStringLiteral("dark"));
    // Sample the thumbnail at a quarter and three quarters of its width, against the pictures.
    for (const double fraction : {0.25, 0.75}) {
        const double y = 0.5;
        // The sample point is found inside the picture area, not the whole thumbnail, and then
        // scaled to device pixels. The same fractions are applied to the source picture, so both
        // samples show the same spot.
        const QPoint at(int((picture.left() + picture.width() * fraction) * dpr), int((picture.top() + picture.height() * y) * dpr));
        const QColor shown = image.pixelColor(at);
        const QImage& source = fraction < 0.5 ? light : dark;
        const QColor expected = source.pixelColor(int(source.width() * fraction), int(source.height() * y));
        // The thumbnail is a resized picture, so single pixels cannot match exactly. A tolerance
        // of 40 on the 0 to 255 scale absorbs that.
        EXPECT_NEAR(shown.lightness(), expected.lightness(), 40) << fraction;
    }
}

TEST(PreferencePreviewPicker, ScreenReadersHearTheTitleEachCaptionOnceAndTheChosenOption)
{
    PreferencePreviewPicker picker(QStringLiteral("Disposition"), twoOptions());
    picker.setSelection(QStringLiteral("sidePeak"));
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->text(QAccessible::Name), QStringLiteral("Disposition"));
    for (int i = 0; i < picker.count(); ++i) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(picker.thumbnail(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(QAccessible::Name), twoOptions()[i].label) << i;
        // Only index 1, "sidePeak", may be announced as checked; the mark must be readable without
        // seeing the ring.
        EXPECT_EQ(bool(button->state().checked), i == 1) << i;
        QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(picker.caption(i));
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(caption->state().invisible) << i;
    }
}
