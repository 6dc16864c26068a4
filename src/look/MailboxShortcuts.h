#pragma once

#include "look/MailDisplay.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace veltrona {

// The mailbox's single-key shortcuts: "/" opens the search, Backspace archives the open
// conversation, Up and Down open the previous and next one. An application-wide filter of key
// presses (and of the shortcut overrides that come before them, so that no menu or button
// shortcut sees a key the mailbox took) decides whether a key is meant for the mailbox at all,
// asks the window's callback and consumes the key only when the callback acted.
class MailboxShortcuts final : public QObject {
    Q_OBJECT

public:
    // Each answers whether it handled the key.
    struct Callbacks {
        std::function<bool()> archive;
        std::function<bool()> search;
        std::function<bool(MailboxNavigationDirection)> navigate;
    };

    // `view` gives the mailbox content the keys are for, or none while it is not on screen; only
    // key presses in its window are considered.
    MailboxShortcuts(std::function<QWidget*()> view, Callbacks callbacks, QObject* parent = nullptr);
    ~MailboxShortcuts() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

    // Whether the focus of `window` is in a field that takes typed text.
    static bool editableFocus(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One key press as judged once: its identity and whether it was consumed.
    struct Judged {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat = false;
        QString text;
        bool consumed = false;

        bool sameKey(const QKeyEvent& event) const;
    };

    bool judge(QObject* receiver, const QKeyEvent& event);
    bool concernsView(QObject* receiver, QWidget* view) const;

    std::function<QWidget*()> view_;
    Callbacks callbacks_;
    // The verdict given at a shortcut override, for the key press that follows it.
    std::optional<Judged> pending_;
    // A passed key event travels up the widget tree; it is judged only at its first stop.
    const QEvent* passing_ = nullptr;
    // Whether the first press of the held Backspace archived: only then are its repeats eaten.
    bool deleteHeldConsumed_ = false;
};

}  // namespace veltrona
