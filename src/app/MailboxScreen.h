#pragma once

#include "app/MailboxScreenHost.h"
#include "look/VeltronaIcon.h"
#include "sidebar/AccountMenu.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QVariantAnimation;

namespace veltrona {

class AccountButton;

class ConversationListArea;
class SearchField;
class Sidebar;
class SidebarToggleBlock;
class SidePeakPanel;

// The mailbox screen: the sidebar column (212 points, then a 1-point strip over the separator)
// beside the list area, and over them the side-peak panel, the floating sidebar toggle while the
// sidebar is hidden and the account menu while it is open. In compact layout the list and the
// open conversation's reading page take turns in the list area. It reads the window and its
// store and hands every click to the window's operations.
class MailboxScreen final : public QWidget {
    Q_OBJECT

public:
    explicit MailboxScreen(MailboxScreenHost* window, QWidget* parent = nullptr);
    ~MailboxScreen() override;

    // The icons its first frame draws (the sidebar's, the search field's, the account's, the
    // list header's), for a launch to parse ahead.
    static QList<VeltronaIcon> firstFrameIcons();

    // Follows the window's and the store's state.
    void refresh();

    Sidebar* sidebar() const { return sidebar_; }
    ConversationListArea* listArea() const { return listArea_; }
    AccountButton* accountButton() const;
    SearchField* searchField() const;
    SidePeakPanel* sidePeakPanel() const { return sidePeak_; }
    // The list area: the list, or in compact layout the pushed reading page.
    QStackedWidget* listStack() const { return listStack_; }
    // The pushed page in compact layout (empty when its conversation is gone), else none.
    QWidget* compactPage() const { return compactPage_; }
    // The reading page in the side-peak panel, else none.
    QWidget* sidePeakPage() const { return sidePeakPage_; }
    SidebarToggleBlock* floatingToggle() const { return floatingToggle_; }
    AccountMenuPanel* accountMenu() const { return accountMenu_; }
    // The width the sidebar column takes now (0 hidden, 213 shown, in between while it moves).
    int sidebarColumnWidth() const;
    bool sidebarAnimating() const;

    // Gives the focus to the page the reader sees: the list, or in compact layout the pushed
    // reading page standing in its place.
    void focusShownPage(Qt::FocusReason reason);

    // The search field's focus, as the window asks for it.
    bool searchFieldFocused() const;
    void setSearchFieldFocused(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSidebarColumn();
    void refreshLayoutMode();
    void refreshAccountMenu();
    void placeOverlays();
    void setSidebarReveal(qreal reveal);
    // Gives the focus to the control of a new reading page named as the one that had it in the page
    // it replaced (the next-conversation button pressed again and again), else to its first control.
    void focusReadingPage(QWidget* page, const QString& name);

    GuardedHost<MailboxScreenHost> window_;
    QWidget* area_ = nullptr;
    QWidget* sideColumn_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    ConversationListArea* listArea_ = nullptr;
    QWidget* compactHolder_ = nullptr;
    QPointer<QWidget> compactPage_;
    std::optional<QString> compactPageID_;
    SidePeakPanel* sidePeak_ = nullptr;
    QPointer<QWidget> sidePeakPage_;
    std::optional<QString> sidePeakPageID_;
    SidebarToggleBlock* floatingToggle_ = nullptr;
    QPointer<AccountMenuPanel> accountMenu_;
    // The conversation the list's focus row was last moved to, as the open one.
    std::optional<QString> followedOpen_;
    QVariantAnimation* sidebarMotion_ = nullptr;
    qreal sidebarReveal_ = 1;
    bool sidebarShown_ = true;
};

}  // namespace veltrona
