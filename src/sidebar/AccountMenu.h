#pragma once

#include "look/VeltronaIcon.h"
#include "platform/Cancellation.h"
#include "store/AccountPhoto.h"

#include <QAbstractButton>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoroTask>

class QScrollArea;

namespace veltrona {

class SidebarRow;

// Closes the account menu when a mouse button goes down outside it, in any window of the
// application, except a left click on the account button (whose own action toggles the menu).
// Watches the whole application while the panel is in a window, and never takes a click from its
// target.
class AccountMenuClickMonitor final : public QObject {
    Q_OBJECT

public:
    // `panel`: the menu's panel (its rounded rectangle, corner radius `cornerRadius`);
    // `accountButton`: the visible account button.
    AccountMenuClickMonitor(QWidget* panel, QWidget* accountButton, std::function<void()> dismiss, qreal cornerRadius = 7);
    ~AccountMenuClickMonitor() override;

    // Whether a press at `globalPos` in `window` with `button` leaves the menu open.
    bool keepsMenuOpen(const QWidget* window, QPoint globalPos, Qt::MouseButton button) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> panel_;
    QPointer<QWidget> accountButton_;
    std::function<void()> dismiss_;
    qreal cornerRadius_;
};

// The account button at the bottom of the sidebar: the account's picture (a placeholder until
// one arrives), its name and a caret; tinted with the accent while the menu is open.
class AccountButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit AccountButton(QWidget* parent = nullptr);
    ~AccountButton() override;

    void setName(const QString& name);
    QString name() const { return text(); }
    void setMenuOpen(bool open);
    bool menuOpen() const { return menuOpen_; }
    bool isHovered() const { return hovered_; }

    // The picture's address; a new one starts a new fetch, none shows the placeholder.
    void setPhotoURL(const std::optional<QUrl>& url);
    const std::optional<QImage>& photo() const { return photo_; }
    // Where pictures are fetched from; tests aim it at the loopback server.
    void setPhotoFetcher(AccountPhotoFetcher fetcher) { fetcher_ = fetcher; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, 36}; }

Q_SIGNALS:
    void photoChanged();
    // A fetch for the current address ended, with a picture or without one.
    void photoSettled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A hidden button (the sidebar went away) gets no leave event: it is no longer hovered.
    void hideEvent(QHideEvent* event) override;

private:
    static QCoro::Task<void> loadPhoto(QPointer<AccountButton> self, AccountPhotoFetcher fetcher, QUrl url,
                                       Cancellation cancellation);
    void updateTexts();

    bool menuOpen_ = false;
    bool hovered_ = false;
    std::optional<QUrl> photoURL_;
    std::optional<QImage> photo_;
    std::optional<Cancellation> photoTask_;
    AccountPhotoFetcher fetcher_;
};

// What the account menu's rows show for the window's state.
struct AccountMenuRows {
    // The rights entry: absent when nothing is lacking, while signed out or while a sign-in can
    // be cancelled.
    std::optional<QString> authorizationTitle;
    QString connectionTitle;
    VeltronaIcon connectionIcon = VeltronaIcon::avatar;
    // Both the rights and the connection entries; disabled rather than hidden.
    bool connectionEnabled = true;
};

// The account menu's panel, drawn by the window just above the account button: "Réglages", a
// divider, the rights entry when one applies and the connection entry. It scrolls when the room
// above the button is too small.
class AccountMenuPanel final : public QWidget {
    Q_OBJECT

public:
    explicit AccountMenuPanel(QWidget* parent = nullptr);

    void setRows(const AccountMenuRows& rows);
    // Places the panel above `anchor` (the account button with its side margins, in the
    // parent's coordinates): 6 points inside its sides, its bottom 6 points above it.
    void place(const QRect& anchor);

    SidebarRow* settingsRow() const { return settings_; }
    SidebarRow* authorizationRow() const { return authorization_; }
    SidebarRow* connectionRow() const { return connection_; }
    QScrollArea* scrollArea() const { return scroll_; }

Q_SIGNALS:
    void settingsChosen();
    void authorizationChosen();
    void connectionChosen();
    // Escape with the focus in the menu.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab go round the menu's rows while it is open, as in any popover: the focus
    // never leaves a menu still drawn and said to be open.
    bool focusNextPrevChild(bool next) override;

private:
    QScrollArea* scroll_;
    QWidget* content_;
    SidebarRow* settings_;
    SidebarRow* authorization_;
    SidebarRow* connection_;
};

}  // namespace veltrona
