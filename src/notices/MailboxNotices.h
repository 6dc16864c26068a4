#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace veltrona {

class DraftStore;
class Mailbox;
class VeltronaIconLabel;

// The store's notices in one column, each absent notice taking no space: the draft store's
// failure, the authorisation waiting for the browser, the account or load failure, the session
// warning. The list header shows it under its badge; the reading page shows it too, built with
// the store so that it follows it by itself.
class MailboxNotices final : public QWidget {
    Q_OBJECT

public:
    struct State {
        std::optional<QString> draftFailure;
        bool authorizing = false;  // a sign-in waits for the browser
        std::optional<QString> notice;
        std::optional<QString> sessionNotice;
        friend bool operator==(const State&, const State&) = default;
    };
    // What the store asks to show now.
    static State of(const Mailbox& mailbox);

    // Shows what `setState` gives it.
    explicit MailboxNotices(QWidget* parent = nullptr);
    // Follows the store's notices (and its draft store's) by itself.
    explicit MailboxNotices(Mailbox& mailbox, QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return state_; }
    // The rows shown, top to bottom, as their texts.
    QStringList texts() const;
    bool isEmpty() const { return texts().isEmpty(); }

private:
    void follow();
    // The secondary label colour of the current appearance.
    void recolour();

    State state_;
    QPointer<Mailbox> mailbox_;
    QPointer<DraftStore> drafts_;
    VeltronaIconLabel* draftNotice_;
    QWidget* authorizing_;
    QLabel* authorizingText_ = nullptr;
    VeltronaIconLabel* notice_;
    VeltronaIconLabel* sessionNotice_;
};

}  // namespace veltrona
