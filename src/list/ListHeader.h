#pragma once

#include "look/Spinner.h"
#include "notices/MailboxNotices.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltrona {

class RowActionButton;

// What the header above the list shows; the list area fills it from the window and the store.
struct ListHeaderState {
    QString title;
    bool showsRefresh = true;
    std::function<void()> refresh;  // none: refreshing is not possible now
    bool loading = false;           // the selected folder loads
    bool modifying = false;         // a conversation change is in flight
    bool connected = false;
    bool canCancelAuthorization = false;
    bool canUseConnectionAction = false;
    std::optional<QString> badge;   // "Lecture seule" or "Mode démo"
    MailboxNotices::State notices;
};

// The list's header: title, refresh button, change spinner, sign-in button, badge and notices.
class ListHeader final : public QWidget {
    Q_OBJECT

public:
    explicit ListHeader(QWidget* parent = nullptr);

    void setState(const ListHeaderState& state);

    QLabel* title() const { return title_; }
    QAbstractButton* refreshButton() const;
    Spinner* modificationProgress() const { return modification_; }
    QPushButton* connectionButton() const { return connection_; }
    QLabel* badge() const { return badge_; }
    MailboxNotices* notices() const { return notices_; }
    // The notice rows shown, top to bottom, as their texts.
    QStringList noticeTexts() const { return notices_->texts(); }

Q_SIGNALS:
    void connectRequested();
    void cancelRequested();

private:
    // The colours of the current appearance.
    void recolour();

    QLabel* title_;
    RowActionButton* refresh_;
    Spinner* refreshSpinner_;
    Spinner* modification_;
    QPushButton* connection_;
    QLabel* badge_;
    MailboxNotices* notices_;
    std::function<void()> refreshAction_;
    bool cancels_ = false;
    bool loading_ = false;
};

}  // namespace veltrona
