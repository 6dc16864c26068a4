#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace veltrona {

class Mailbox;

// A two-state switch drawn as a pill with a knob; the accent fills it when on. It shows what it is
// told and reports the value the user asks for, nothing of its own.
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {38, 22}; }

Q_SIGNALS:
    // The user flipped the switch and asks for `on`.
    void requested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    bool on_ = false;
};

// The "Notifications" section: the switch of the new-mail notifications (the background helper
// started at login), the approval button while the desktop keeps the helper switched off, and one
// line of text: the store's notice, or the hint to connect an account. It shows the store's
// reading of the helper, never a value of its own, and reads it again whenever it is shown and
// whenever the program becomes active, so it is never stale.
class NotificationSettings final : public QWidget {
    Q_OBJECT

public:
    explicit NotificationSettings(Mailbox& mailbox, QWidget* parent = nullptr);

    static QString switchTitle();
    static QString connectHint();

    // The helper is on: enabled, or registered but switched off by the user.
    bool notificationsActive() const;
    bool canConfigureNotifications() const;
    // The switch asks for `on`: the store toggles the helper unless it is already so.
    void request(bool on);

    SettingsSwitch* toggle() const { return switch_; }
    QWidget* switchRow() const { return row_; }
    QPushButton* approvalButton() const { return approval_; }
    QLabel* textLine() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void readStatus();

    QPointer<Mailbox> mailbox_;
    QWidget* row_ = nullptr;
    SettingsSwitch* switch_ = nullptr;
    QPushButton* approval_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace veltrona
