#pragma once

#include "compose/ComposeSending.h"
#include "settings/AccountSettingsState.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

namespace veltrona {

class Mailbox;
class VeltronaIconLabel;

// The round send button of the feedback form: an arrow on the accent circle when the note can be
// sent, on the quaternary fill otherwise, a small turning arc while sending.
class FeedbackSendButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit FeedbackSendButton(QWidget* parent = nullptr);

    void setState(bool canSend, bool sending);
    bool canSend() const { return canSend_; }
    bool sending() const { return sending_; }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool canSend_ = false;
    bool sending_ = false;
    int turn_ = 0;
    QTimer* spinner_ = nullptr;
};

// The "Feedback" section: a growing text field, the send button and status lines. The note and
// the status live in the window's AccountSettingsState, so a send that ends while the sheet is
// closed still leaves its outcome there. Sending goes through the store, from the user's own
// account to the feedback address.
class FeedbackSettings final : public QWidget {
    Q_OBJECT

public:
    using Status = FeedbackDraft::Status;

    FeedbackSettings(AccountSettingsState& state, Mailbox& mailbox, std::function<void()> authorizeSending,
                     std::function<void()> cancelAuthorization, QWidget* parent = nullptr);

    // The feedback address, a build setting.
    static QString recipient();

    bool canSend() const;
    // The send button's action.
    void send();

    QTextEdit* editor() const { return editor_; }
    FeedbackSendButton* sendButton() const { return button_; }
    VeltronaIconLabel* outcomeLine() const { return outcome_; }
    // The availability lines' text (demo, authorising, notice) and button, when shown.
    QLabel* availabilityLine() const { return availability_; }
    QPushButton* availabilityButton() const { return availabilityButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void noteEdited();
    void storeChanged();
    int editorHeight() const;

    QPointer<AccountSettingsState> state_;
    QPointer<Mailbox> mailbox_;
    std::function<void()> authorizeSending_;
    std::function<void()> cancelAuthorization_;
    SendRightWatch sendRight_;

    QTextEdit* editor_ = nullptr;
    FeedbackSendButton* button_ = nullptr;
    VeltronaIconLabel* outcome_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* availability_ = nullptr;
    QPushButton* availabilityButton_ = nullptr;
};

}  // namespace veltrona
