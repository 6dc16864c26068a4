#pragma once

#include "settings/AccountPreference.h"
#include "settings/AccountSettingsHost.h"
#include "settings/AccountSettingsState.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

class QScrollArea;

namespace veltrona {

class SidebarRow;

// The settings sheet: a window-modal panel of fixed size over the main window, with its title and
// close button, the list of six sections and the panel of the selected one. It has no state of
// its own: the selected section and the feedback draft are the window's (AccountSettingsState),
// the settings are the window's stored settings, and every control writes at once.
class AccountSettingsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize sheetSize{610, 330};

    explicit AccountSettingsSheet(AccountSettingsHost* window);

    AccountSettingsState& state() const { return *state_; }
    SidebarRow* row(AccountPreference preference) const;
    QAbstractButton* closeButton() const { return close_; }
    // The selected section's content, and the scroll view around it (none for feedback).
    QWidget* content() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* panel() const { return panel_; }

protected:
    // Tab and Shift+Tab in reading order: the close button, the sections, the chosen section.
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    void showSection();
    QWidget* makeContent(AccountPreference preference, QWidget* parent);

    GuardedSettingsHost window_;
    QPointer<AccountSettingsState> state_;
    QAbstractButton* close_ = nullptr;
    QList<SidebarRow*> rows_;
    QWidget* body_ = nullptr;
    QWidget* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    bool focusPlaced_ = false;
};

}  // namespace veltrona
