#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace veltrona {

class ConversationListArea;
class InboxView;
class Sidebar;

// The mailbox screen: the sidebar (search field, destinations, drafts, connection entry) beside
// the list area. It reads the window and its store and hands clicks to the window's operations.
class MailboxScreen final : public QWidget {
    Q_OBJECT

public:
    explicit MailboxScreen(InboxView* window, QWidget* parent = nullptr);

    // Follows the window's and the store's state.
    void refresh();

    Sidebar* sidebar() const { return sidebar_; }
    ConversationListArea* listArea() const { return listArea_; }
    QPushButton* accountButton() const { return accountButton_; }

private:
    QPointer<InboxView> window_;
    QWidget* sideColumn_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QPushButton* accountButton_ = nullptr;
    QWidget* separator_ = nullptr;
    ConversationListArea* listArea_ = nullptr;
};

}  // namespace veltrona
