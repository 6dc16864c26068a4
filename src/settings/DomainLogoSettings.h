#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltrona {

// The "Logos" section: what the sender logos send to the logo service, the field for the
// service's publishable key with its button (save, or switch logos off), and how to get a key.
// The field's text is the panel's own draft; the saved key is the host's.
class DomainLogoSettings final : public QWidget {
    Q_OBJECT

public:
    // `savedKey` reads the stored key, `saveKey` stores a new one.
    DomainLogoSettings(std::function<QString()> savedKey, std::function<void(const QString&)> saveKey,
                       QWidget* parent = nullptr);

    enum class Message { none, help, error };

    // The draft's storable form (trimmed; empty means logos off), none when it may not be stored.
    std::optional<QString> storableDraft() const;
    QString draft() const;
    void setDraft(const QString& draft);

    // The saving rule: stores the draft's storable form, if any, and shows it in the field.
    void save();

    // What the panel shows now.
    QString buttonTitle() const;
    bool buttonEnabled() const;
    bool showsDisabledStatus() const;
    Message message() const;

    QLineEdit* field() const { return field_; }
    QPushButton* button() const { return button_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* statusLabel() const { return status_; }

    static QString errorText();
    static QString helpText();

Q_SIGNALS:
    void keySaved(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::function<QString()> savedKey_;
    std::function<void(const QString&)> saveKey_;
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace veltrona
