#pragma once

#include "look/MailDisplay.h"
#include "look/SidebarRow.h"
#include "look/VeltronaIcon.h"

#include <QAbstractButton>
#include <QWidget>

class QPainter;

namespace veltrona {

class AccountButton;
class SearchField;
class SidebarToggleButton;

// The circular new-message button: the pen icon in a 28-point circle, tinted with the accent
// while the pointer is over it, a little smaller while pressed under the pointer.
class NewMessageButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit NewMessageButton(QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    // Whether it draws itself highlighted and pressed-in now.
    bool highlighted() const { return isEnabled() && hovered_; }
    bool scaled() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool hovered_ = false;
};

// The sidebar column: the toggle and the new-message button, the search field, one row per
// destination and the drafts row while drafts exist, and the account button at the bottom. It
// shows the window's selection and tells clicks; the window decides what they do.
class Sidebar final : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    SidebarRow* row(MailboxDestination destination) const { return rows_[int(destination)]; }
    SidebarRow* draftsRow() const { return drafts_; }
    SidebarToggleButton* toggleButton() const { return toggle_; }
    NewMessageButton* newMessageButton() const { return newMessage_; }
    AccountButton* accountButton() const { return account_; }
    // The account button with its 12-point side margins: where the account menu is anchored.
    QWidget* accountSlot() const { return accountSlot_; }

    // What is selected: a destination while neither drafts nor a search are shown.
    void setSelection(MailboxDestination destination, bool showingDrafts, bool showsSearchResults);
    void setDraftsExist(bool exist);
    // With a composer open the rows take no clicks.
    void setComposerOpen(bool open);

Q_SIGNALS:
    void destinationClicked(MailboxDestination destination);
    void draftsClicked();

private:
    SidebarToggleButton* toggle_;
    NewMessageButton* newMessage_;
    SearchField* search_;
    SidebarRow* rows_[4];
    SidebarRow* drafts_;
    QWidget* list_;
    QWidget* accountSlot_;
    AccountButton* account_;
};

}  // namespace veltrona
