#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace veltrona {

class InboxView;

// The mailbox screen as it stands until its real pieces (sidebar, list header and notices,
// conversation list, reading pane) arrive: a column of destinations with the connection entry,
// and the rows the store shows under a title, badge and notices. It reads the window and its
// store and calls their operations, nothing else.
class MailboxScreen final : public QWidget {
    Q_OBJECT

public:
    explicit MailboxScreen(InboxView* window, QWidget* parent = nullptr);

    // Follows the window's and the store's state.
    void refresh();

    QListWidget* list() const { return list_; }
    QWidget* sidebar() const { return sidebar_; }
    QLabel* title() const { return title_; }
    QLabel* badge() const { return badge_; }
    QPushButton* headerButton() const { return headerButton_; }
    QPushButton* accountButton() const { return accountButton_; }

private:
    void refreshRows();

    QPointer<InboxView> window_;
    QWidget* sidebar_ = nullptr;
    QWidget* separator_ = nullptr;
    QListWidget* destinations_ = nullptr;
    QPushButton* accountButton_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* headerButton_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* sessionNotice_ = nullptr;
    QListWidget* list_ = nullptr;
    QStringList shownRows_;
};

}  // namespace veltrona
