#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltrona {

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

}  // namespace veltrona
