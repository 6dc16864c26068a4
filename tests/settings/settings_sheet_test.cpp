// The settings sheet over the real window: its sections, the state the window keeps for it, and
// the settings it writes, read back by a new window.
#include "SettingsFixture.h"

#include "look/ClickAnimation.h"
#include "look/VeltronaAppearance.h"
#include "settings/DomainLogoSettings.h"
#include "settings/FeedbackSettings.h"
#include "settings/NotificationSettings.h"
#include "settings/PreferencePreviewPicker.h"
#include "settings/ShortcutSettings.h"
#include "settings/VeltronaAppearancePicker.h"
#include "store/DomainLogo.h"
#include "support/WindowKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// The appearance belongs to the whole application, so it is reset in the destructor, which runs
// even when a failed assertion ends a test early.
class SettingsSheet : public SettingsTest {
protected:
    ~SettingsSheet() override { applyAppearance(VeltronaAppearance::light); }

    // The heading of the shown panel.
    static QString panelTitle(AccountSettingsSheet* sheet)
    {
        // The heading is a sibling of the content, not part of it. The search therefore covers
        // only direct children of the shared parent and ignores labels inside the panel. With no
        // label the result is empty, so a comparison fails instead of crashing.
        const auto labels = sheet->content()->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return labels.isEmpty() ? QString() : labels.first()->text();
    }
};

}  // namespace

TEST_F(SettingsSheet, SixSectionsEachWithItsPanel)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(610, 330));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(view().accountSettingsPresented());
    // The menu command is disabled while the sheet is up, so it cannot be asked for a second time.
    EXPECT_FALSE(item(MailboxCommands::Item::settings)->isEnabled());

    struct Case {
        AccountPreference preference;
        const char* title;
        std::function<bool(QWidget*)> isContent;
        bool scrolls;
    };
    // Each row pairs a section with the type its panel must have; the cast gives null for any
    // other widget, which counts as false. Feedback is the one section without a scroll area, so
    // scrollArea() must be null there.
    const Case cases[] = {
        {AccountPreference::display, "Affichage", [](QWidget* w) { return qobject_cast<PreferencePreviewPicker*>(w); }, true},
        {AccountPreference::appearance, "Apparence", [](QWidget* w) { return qobject_cast<VeltronaAppearancePicker*>(w); }, true},
        {AccountPreference::logos, "Logos", [](QWidget* w) { return qobject_cast<DomainLogoSettings*>(w); }, true},
        {AccountPreference::notifications, "Notifications", [](QWidget* w) { return qobject_cast<NotificationSettings*>(w); }, true},
        {AccountPreference::shortcuts, "Raccourcis", [](QWidget* w) { return qobject_cast<ShortcutSettings*>(w); }, true},
        {AccountPreference::feedback, "Feedback", [](QWidget* w) { return qobject_cast<FeedbackSettings*>(w); }, false},
    };
    // The first opening shows the first section.
    EXPECT_TRUE(sheet->row(AccountPreference::display)->isSelected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        choose(sheet, c.preference);
        EXPECT_EQ(sheet->state().preference(), c.preference);
        EXPECT_EQ(sheet->row(c.preference)->text(), QString::fromUtf8(c.title));
        for (AccountPreference other : allAccountPreferences())
            EXPECT_EQ(sheet->row(other)->isSelected(), other == c.preference);
        EXPECT_EQ(panelTitle(sheet), QString::fromUtf8(c.title));
        EXPECT_TRUE(c.isContent(sheet->content()));
        EXPECT_EQ(sheet->scrollArea() != nullptr, c.scrolls);
        saveSheet(sheet, QStringLiteral("settings-%1-light").arg(QString::fromUtf8(c.title).toLower()));
    }
    // The sheet stays open while the appearance changes, so the second round of pictures shows
    // panels under a live switch rather than in a newly opened sheet.
    applyAppearance(VeltronaAppearance::dark);
    for (const Case& c : cases) {
        choose(sheet, c.preference);
        saveSheet(sheet, QStringLiteral("settings-%1-dark").arg(QString::fromUtf8(c.title).toLower()));
    }
}

namespace {

// The mean lightness of a picture, 0 (black) to 255 (white).
int meanLightness(const QImage& image)
{
    // Summed in 64 bits, because a 32-bit total would overflow beyond about 8.4 million white
    // pixels (255 each).
    qint64 sum = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            sum += QColor(rgb.pixel(x, y)).lightness();
    // The divisor is at least 1, so an empty picture gives 0 instead of dividing by zero. One
    // factor is widened before the multiplication, which keeps the pixel count in 64 bits too.
    return int(sum / std::max<qint64>(1, qint64(rgb.width()) * rgb.height()));
}

}  // namespace

// The layout pictures are the light ones in the light appearance and the dark ones in the dark,
// and they change while the sheet is open.
TEST_F(SettingsSheet, LayoutPicturesFollowTheAppearance)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Looks up the picker and grabs it anew on each call, so the result reflects the appearance at
    // that moment. The crop keeps only the picture, two pixels in from its edge, so that the
    // selection ring and the border do not affect the mean.
    auto picture = [&](int index) {
        auto* picker = qobject_cast<PreferencePreviewPicker*>(sheet->content());
        EXPECT_TRUE(picker);
        PreviewThumbnail* thumbnail = picker->thumbnail(index);
        return thumbnail->grab().toImage().copy(thumbnail->pictureRect().toAlignedRect().adjusted(2, 2, -2, -2));
    };
    applyAppearance(VeltronaAppearance::light);
    // Both light values must be taken before the switch, as the same thumbnails are measured again
    // afterwards.
    const int light[] = {meanLightness(picture(0)), meanLightness(picture(1))};
    applyAppearance(VeltronaAppearance::dark);
    const int dark[] = {meanLightness(picture(0)), meanLightness(picture(1))};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The limits lie far apart, above 160 and below 100, so a picture that did not change
        // cannot pass both.
        EXPECT_GT(light[i], 160);
        EXPECT_LT(dark[i], 100);
    }
}

// The chosen section and the unsent note are kept outside the sheet: they survive closing and
// reopening it, but not a new window.
TEST_F(SettingsSheet, SelectedSectionAndFeedbackDraftLiveAsLongAsTheWindow)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    choose(sheet, AccountPreference::feedback);
    auto* form = qobject_cast<FeedbackSettings*>(sheet->content());
    ASSERT_TRUE(form);
    // The keys are sent to the editor as if typed, so it needs the focus first.
    form->editor()->setFocus();
    typeInto(form->editor(), "Une idee");
    choose(sheet, AccountPreference::shortcuts);

    // Escape closes, and so does the close button.
    pressKey(sheet, Qt::Key_Escape);
    // Closing is complete only when the flag is down and the view no longer holds a sheet. Waiting
    // for both keeps the next openSheet from finding the old one, and the local pointer must not
    // be used until it is assigned again.
    EXPECT_TRUE(spinUntil([&] { return !view().accountSettingsPresented() && !view().settingsSheet(); }));
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The sheet returns to the section shown last, not to the one where the note was written; the
    // note is then found by going back to its section.
    EXPECT_EQ(sheet->state().preference(), AccountPreference::shortcuts);
    EXPECT_TRUE(qobject_cast<ShortcutSettings*>(sheet->content()));
    choose(sheet, AccountPreference::feedback);
    form = qobject_cast<FeedbackSettings*>(sheet->content());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->editor()->toPlainText(), QStringLiteral("Une idee"));
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !view().accountSettingsPresented() && !view().settingsSheet(); }));

    // A new window starts again on the first section with an empty note.
    closeWindow();
    signedIn();
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->state().preference(), AccountPreference::display);
    EXPECT_EQ(sheet->state().feedbackDraft(), FeedbackDraft());
}

TEST_F(SettingsSheet, ASectionChosenAgainStartsAtTheTop)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    choose(sheet, AccountPreference::shortcuts);
    QScrollArea* scroll = sheet->scrollArea();
    ASSERT_TRUE(scroll);
    // The reference is taller than the sheet.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    choose(sheet, AccountPreference::logos);
    choose(sheet, AccountPreference::shortcuts);
    // The scroll area is asked for again because the pointer taken earlier belongs to the panel
    // shown before the section was left.
    EXPECT_EQ(sheet->scrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsSheet, SettingsAreStoredAndReadBackByANewWindow)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);

    // Display: "Side peak" is stored at once and the window switches behind the sheet.
    auto* layoutPicker = qobject_cast<PreferencePreviewPicker*>(sheet->content());
    ASSERT_TRUE(layoutPicker);
    EXPECT_EQ(layoutPicker->caption(0)->text(), QStringLiteral("Compact"));
    EXPECT_EQ(layoutPicker->caption(1)->text(), QStringLiteral("Side peak"));
    QTest::mouseClick(layoutPicker->thumbnail(1), Qt::LeftButton);
    EXPECT_EQ(VeltronaSettings().value("mailDisplay").toString(), QStringLiteral("sidePeak"));
    // The view changes without closing the sheet, so the click reaches both the stored setting and
    // the running window.
    EXPECT_EQ(view().displayMode(), MailDisplay::sidePeak);

    // Appearance.
    choose(sheet, AccountPreference::appearance);
    auto* appearance = qobject_cast<VeltronaAppearancePicker*>(sheet->content());
    ASSERT_TRUE(appearance);
    QTest::mouseClick(appearance->picker()->thumbnail(1), Qt::LeftButton);
    EXPECT_EQ(VeltronaSettings().value("veltronaAppearance").toString(), QStringLiteral("dark"));
    EXPECT_TRUE(AppearanceState::instance().dark());

    // Logo key, typed with blanks around it and saved with Return.
    choose(sheet, AccountPreference::logos);
    auto* logos = qobject_cast<DomainLogoSettings*>(sheet->content());
    ASSERT_TRUE(logos);
    const QString key = DomainLogoService::publishableKeyPrefix() + "abc123";
    logos->field()->setFocus();
    // Two blanks before and one after the key: the stored value, the view and the field must all
    // end up with the key alone.
    typeInto(logos->field(), "  " + key + " ");
    pressKey(logos->field(), Qt::Key_Return);
    EXPECT_EQ(VeltronaSettings().value("glyphoraPublishableKey").toString(), key);
    EXPECT_EQ(view().logoKey(), key);
    EXPECT_EQ(logos->field()->text(), key);
    pressKey(sheet, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !view().settingsSheet(); }));

    closeWindow();
    // Forces the application back to light without touching the stored choice. The dark state
    // checked after applyStoredAppearance can then only come from the setting, not from what was
    // left in memory.
    applyAppearance(VeltronaAppearance::light);
    applyStoredAppearance();
    EXPECT_TRUE(AppearanceState::instance().dark());
    signedIn();
    // From here on the values come from storage through a new window: first as the view uses them,
    // then as each panel displays them.
    EXPECT_EQ(view().displayMode(), MailDisplay::sidePeak);
    EXPECT_EQ(view().logoKey(), key);
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    layoutPicker = qobject_cast<PreferencePreviewPicker*>(sheet->content());
    ASSERT_TRUE(layoutPicker);
    EXPECT_EQ(layoutPicker->selection().toString(), QStringLiteral("sidePeak"));
    choose(sheet, AccountPreference::appearance);
    appearance = qobject_cast<VeltronaAppearancePicker*>(sheet->content());
    ASSERT_TRUE(appearance);
    EXPECT_EQ(appearance->picker()->selection().toString(), QStringLiteral("dark"));
    choose(sheet, AccountPreference::logos);
    logos = qobject_cast<DomainLogoSettings*>(sheet->content());
    ASSERT_TRUE(logos);
    EXPECT_EQ(logos->field()->text(), key);

    // Unsaved edits are dropped when the section is shown again.
    logos->field()->setText(DomainLogoService::publishableKeyPrefix() + "autre");
    choose(sheet, AccountPreference::shortcuts);
    choose(sheet, AccountPreference::logos);
    logos = qobject_cast<DomainLogoSettings*>(sheet->content());
    ASSERT_TRUE(logos);
    EXPECT_EQ(logos->field()->text(), key);

    // Switching logos off stores the empty text.
    logos->field()->clear();
    // The emptied field turns the button into the one that switches logos off, and its click is
    // what stores the change and updates the view.
    EXPECT_EQ(logos->button()->text(), QStringLiteral("Désactiver"));
    QTest::mouseClick(logos->button(), Qt::LeftButton);
    EXPECT_EQ(VeltronaSettings().value("glyphoraPublishableKey").toString(), QString());
    EXPECT_EQ(view().logoKey(), QString());
}

// A clicked section row takes the focus, so no focus frame lingers on the first row; the frame
// shows only once the keyboard moves the focus, and Space on a focused row chooses it.
TEST_F(SettingsSheet, TheFocusFollowsTheClickedSectionAndTheRingTheKeyboard)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Lists the rows that draw a focus ring, by their text, so one comparison shows both that the
    // right row has it and that no other does. It keeps the sheet pointer and so is usable only
    // while this sheet is open.
    auto ringed = [sheet] {
        QStringList rows;
        for (AccountPreference preference : allAccountPreferences())
            if (showsFocusRing(sheet->row(preference)))
                rows << sheet->row(preference)->text();
        return rows;
    };
    // Opened from the menu: no key moved the focus, so no ring.
    EXPECT_EQ(ringed(), QStringList());
    saveSheet(sheet, "settings-focus-opened");
    // The order ends on "Affichage", the first row, so that the Tab below has "Apparence" as its
    // next stop.
    for (AccountPreference preference :
         {AccountPreference::appearance, AccountPreference::logos, AccountPreference::display}) {
        SCOPED_TRACE(sheet->row(preference)->text().toStdString());
        choose(sheet, preference);
        EXPECT_EQ(sheet->state().preference(), preference);
        EXPECT_TRUE(sheet->row(preference)->hasFocus());
        // The clicked row has the focus but shows no ring, which separates holding the focus from
        // displaying it.
        EXPECT_EQ(ringed(), QStringList());
    }
    saveSheet(sheet, "settings-focus-after-clicks");

    // "Affichage" has the focus from its click: Tab goes to the next row, which shows the ring.
    pressKey(sheet, Qt::Key_Tab);
    EXPECT_TRUE(sheet->row(AccountPreference::appearance)->hasFocus());
    EXPECT_EQ(ringed(), QStringList{sheet->row(AccountPreference::appearance)->text()});
    // Tab moves the focus alone: the panel stays on "Affichage" until Space chooses the focused
    // row.
    EXPECT_EQ(sheet->state().preference(), AccountPreference::display);
    pressKey(sheet, Qt::Key_Space);
    EXPECT_EQ(sheet->state().preference(), AccountPreference::appearance);
    saveSheet(sheet, "settings-focus-after-tab");
    pressKey(sheet, Qt::Key_Escape);
    // Checked without waiting: the flag falls as soon as Escape is handled, while the tests that
    // reopen the sheet also wait for the sheet itself to go.
    EXPECT_FALSE(view().accountSettingsPresented());
}
