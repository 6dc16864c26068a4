/*
 * Builds the settings dialog and replaces its right-hand panel when the chosen section changes. A
 * click on a row only writes the section into the window's AccountSettingsState; that object's
 * signal then runs showSection(), which marks the row and has makeContent() build a new panel. A
 * change of appearance takes the same route, since the panels' colours are fixed when they are
 * made. Window and state can go before the dialog, so both are held by pointers that are tested
 * before later use.
 */
#include "settings/AccountSettingsSheet.h"

#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/MailDisplay.h"
#include "look/RowActionButton.h"
#include "look/SidebarRow.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "settings/AccountSettingsState.h"
#include "settings/DomainLogoSettings.h"
#include "settings/FeedbackSettings.h"
#include "settings/NotificationSettings.h"
#include "settings/PreferencePreviewPicker.h"
#include "settings/ShortcutSettings.h"
#include "settings/VeltronaAppearancePicker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// A hairline in the separator colour, across or down.
class Divider final : public QWidget {
public:
    Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
    {
        // Only the thickness is fixed; the layout decides the length.
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), VeltronaColors::separator()); }
};

// The section list's ground: the control background.
class SectionList final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), VeltronaColors::controlBackground()); }
};

// Returns a paint function that holds `mode` by value, so it still works after the loop that made
// it has ended. drawImage() scales the picture to fill `area`, whatever the image's own size.
PreferencePreviewPicker::Preview displayPreview(MailDisplay mode)
{
    // The picture follows the appearance at every paint.
    return [mode](QPainter& painter, const QRectF& area) {
        const bool dark = AppearanceState::instance().dark();
        const QImage& image = mode == MailDisplay::compact
                                  ? (dark ? MailDisplayPreview::compactDark() : MailDisplayPreview::compactLight())
                                  : (dark ? MailDisplayPreview::sidePeakDark() : MailDisplayPreview::sidePeakLight());
        painter.drawImage(area, image);
    };
}

QString displayLabel(MailDisplay mode)
{
    // A two-way choice, as in displayPreview(): a mode added to MailDisplay would show up as side
    // peak until both are extended.
    return mode == MailDisplay::compact ? QStringLiteral("Compact") : QStringLiteral("Side peak");
}

// Used for the sheet's title and for each panel's title, so both are announced as headings by
// assistive tools.
QLabel* heading(const QString& text, const char* face, qreal points, TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VeltronaFont::face(face, points, style));
    label->setAccessibleName(text);
    VeltronaAccessibility::markHeading(label);
    return label;
}

}  // namespace

// `window` must not be null, as it is used at once. The state is looked up under the same widget
// that parents the dialog, so a sheet opened later on that window finds the same section and
// draft.
AccountSettingsSheet::AccountSettingsSheet(AccountSettingsHost* window)
    : QDialog(window->hostWidget()), window_(window), state_(&AccountSettingsState::of(window->hostWidget()))
{
    setWindowTitle(QStringLiteral("Réglages"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);
    setFont(VeltronaFont::body());
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(12);
    header->addWidget(heading(QStringLiteral("Réglages"), "SFProText-Semibold", 20, TextStyle::title2, this), 1);
    auto* close = new RowActionButton(this);
    close->setText(QStringLiteral("Fermer les réglages"));
    close->setToolTip(QStringLiteral("Fermer les réglages"));
    close->setAccessibleName(QStringLiteral("Fermer les réglages"));
    close->setIcon(veltronaQIcon(VeltronaIcon::close, VeltronaColors::secondaryLabel()));
    close->setIconSize(QSize(12, 12));
    // Escape closes the sheet from anywhere; the button is still one stop of Tab, as every control.
    close->setFocusPolicy(Qt::TabFocus);
    // QDialog also calls reject() for Escape, so the button and the key close the sheet in the
    // same way.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    close_ = close;
    header->addWidget(close);
    root->addLayout(header);
    root->addWidget(new Divider(Qt::Horizontal, this));

    body_ = new QWidget(this);
    auto* bodyLayout = new QHBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* list = new SectionList(body_);
    list->setFixedWidth(170);
    list->setAccessibleName(QStringLiteral("Sections des réglages"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(10, 8, 10, 8);
    listLayout->setSpacing(2);
    for (AccountPreference preference : allAccountPreferences()) {
        auto* row = new SidebarRow(icon(preference), title(preference), list);
        row->setFont(VeltronaFont::body());
        // The clicked row takes the focus, so the focus stays with the chosen section (and its
        // ring, shown only after a key, goes) instead of lingering on the first row.
        row->setFocusPolicy(Qt::StrongFocus);
        // The row does not select itself: it writes to the state, and the state's signal brings
        // the change back to showSection(). A click on the section already chosen emits nothing,
        // so its panel and any unsaved text stay.
        connect(row, &QAbstractButton::clicked, this, [this, preference] {
            if (state_)
                state_->setPreference(preference);
        });
        // Appended in the order of allAccountPreferences(); row() and showSection() match a row to
        // its section by this index alone.
        rows_.append(row);
        listLayout->addWidget(row);
    }
    listLayout->addStretch(1);
    bodyLayout->addWidget(list);
    bodyLayout->addWidget(new Divider(Qt::Vertical, body_));
    root->addWidget(body_, 1);

    // showSection() takes no argument, so Qt drops the one the signal carries and the section is
    // read from the state.
    connect(state_, &AccountSettingsState::preferenceChanged, this, &AccountSettingsSheet::showSection);
    // Colours are read when widgets are made: a new appearance builds the panel again.
    followAppearance(this, [this] {
        // The callback is registered last because it needs close_, rows_ and body_. Rebuilding the
        // panel drops whatever the old one kept only in its widgets, such as an unsaved logo key.
        close_->setIcon(veltronaQIcon(VeltronaIcon::close, VeltronaColors::secondaryLabel()));
        showSection();
    });
}

// Replaces Qt's own focus chain, which by default follows the order in which widgets were created
// and so would not follow the layout once panels are rebuilt.
bool AccountSettingsSheet::focusNextPrevChild(bool next)
{
    return FocusOrder::step(this, next);
}

void AccountSettingsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (focusPlaced_ || !state_)
        return;
    // Set once, so a later show event, such as the window being restored, does not pull the focus
    // away from the control in use.
    focusPlaced_ = true;
    // The sheet opens on its chosen section: its row has the focus (with its ring when a key
    // opened the sheet).
    if (SidebarRow* chosen = row(state_->preference()))
        chosen->setFocus(actionFocusReason());
}

// Shortcuts, for instance, is at index 4 and gives the fifth row. An unlisted section gives index
// -1, for which value() returns null, so callers test the result.
SidebarRow* AccountSettingsSheet::row(AccountPreference preference) const
{
    return rows_.value(int(allAccountPreferences().indexOf(preference)));
}

// Does nothing once the state or the window is gone; the panel on display then stays as it is.
void AccountSettingsSheet::showSection()
{
    if (!state_ || !window_)
        return;
    const AccountPreference preference = state_->preference();
    for (int i = 0; i < rows_.size(); ++i)
        rows_[i]->setSelected(allAccountPreferences().at(i) == preference);

    // A new panel (and scroll view) for every choice: it starts at the top.
    if (panel_) {
        // The old panel may hold the control whose signal is being handled, so its deletion waits
        // for the event loop. Hiding it first takes it out of the layout's space, so the two
        // panels never share the row.
        panel_->hide();
        panel_->deleteLater();
    }
    // Both are cleared because the feedback branch sets no scroll area; scrollArea() would
    // otherwise return the one about to be deleted.
    panel_ = nullptr;
    scroll_ = nullptr;

    // Made without a parent because its owner depends on the section: body_ for feedback,
    // otherwise the scroll area, which takes ownership in setWidget().
    auto* panel = new QWidget();
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(heading(title(preference), "SFProText-Semibold", 22, TextStyle::title2, panel));
    content_ = makeContent(preference, panel);
    layout->addWidget(content_);
    if (preference == AccountPreference::feedback) {
        // The feedback form never scrolls.
        layout->addStretch(1);
        panel->setParent(body_);
        panel_ = panel;
    } else {
        layout->addStretch(1);
        scroll_ = new QScrollArea(body_);
        // The controls in it take the focus; the scroll view is no stop of its own.
        scroll_->setFocusPolicy(Qt::NoFocus);
        scroll_->setFrameShape(QFrame::NoFrame);
        // The panel follows the viewport's width, so its text wraps there and only the height
        // needs scrolling.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setWidget(panel);
        scroll_->viewport()->setAutoFillBackground(false);
        // setWidget() turns the panel's background fill on, so this has to come after it. With
        // both fills off, the sheet's own ground shows through.
        panel->setAutoFillBackground(false);
        panel_ = scroll_;
    }
    // The constructor gave body_ a QHBoxLayout, which the cast relies on. The stretch gives the
    // panel all the width left by the list and the divider: 610 - 170 - 1 = 439.
    static_cast<QHBoxLayout*>(body_->layout())->addWidget(panel_, 1);
    panel_->show();
}

// Relies on showSection() having tested window_ and state_: they are used directly while the panel
// is built, and only the callbacks that run later test the window again.
QWidget* AccountSettingsSheet::makeContent(AccountPreference preference, QWidget* parent)
{
    // The panels' actions may run while the window goes: they hold it by a guarded pointer.
    const GuardedSettingsHost window = window_;
    switch (preference) {
    case AccountPreference::display: {
        QList<PreferencePreviewPicker::Option> options;
        for (MailDisplay mode : allMailDisplays())
            options.append({rawValue(mode), displayLabel(mode), displayPreview(mode)});
        auto* picker = new PreferencePreviewPicker(QStringLiteral("Disposition"), options, parent);
        picker->setAccent(VeltronaColors::accentTeal());
        // Set before the connection below, so filling in the current mode cannot write it back to
        // the window.
        picker->setSelection(rawValue(window->displayMode()));
        connect(picker, &PreferencePreviewPicker::selectionWritten, picker, [window](const QVariant& value) {
            // The picker hands back the raw value given as the option's id. A text that matches no
            // mode yields nothing and is dropped.
            if (const auto mode = mailDisplayFromRawValue(value.toString()); mode && window)
                window->setDisplayMode(*mode);
        });
        // Reads the mode from the window and not from the last click, so the picker shows what the
        // window really holds.
        window->followState(picker, [picker, window] {
            if (window)
                picker->setSelection(rawValue(window->displayMode()));
        });
        return picker;
    }
    case AccountPreference::appearance: {
        auto* picker = new VeltronaAppearancePicker(parent);
        picker->setAccent(VeltronaColors::accentTeal());
        return picker;
    }
    case AccountPreference::logos:
        // The panel gets two functions and knows nothing of the host. Once the window is gone,
        // reading gives an empty key, which the panel treats as logos off, and writing does
        // nothing.
        return new DomainLogoSettings([window] { return window ? window->logoKey() : QString(); },
                                      [window](const QString& key) {
                                          if (window)
                                              window->setLogoKey(key);
                                      },
                                      parent);
    case AccountPreference::notifications:
        return new NotificationSettings(window->mailbox(), parent);
    case AccountPreference::shortcuts:
        return new ShortcutSettings(parent);
    case AccountPreference::feedback:
        break;
    }
    return new FeedbackSettings(
        *state_, window->mailbox(),
        [window] {
            if (window)
                window->authorizeGmail();
        },
        [window] {
            if (window)
                window->cancelConnection();
        },
        parent);
}

}  // namespace veltrona
