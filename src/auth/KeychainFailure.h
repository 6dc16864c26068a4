#pragma once

#include "platform/Errors.h"

#include <QString>

#include <cstdint>

namespace veltrona {

// A keyring operation on the account items failed. `access` carries what was being done (a
// French phrase) and the keyring's status code (see platform/Keyring.h for the codes).
class KeychainFailure final : public Error {
public:
    enum class Case { access, unreadable };

    static KeychainFailure access(QString action, std::int32_t status) { return KeychainFailure(Case::access, std::move(action), status); }
    static KeychainFailure unreadable() { return KeychainFailure(Case::unreadable, {}, 0); }

    Case value() const { return case_; }
    const QString& action() const { return action_; }
    std::int32_t status() const { return status_; }
    QString description() const override;

    // The action phrases, one per operation.
    static QString saveAction();                 // the main item's save
    static QString loadAction();                 // the main item's read
    static QString deleteAction();               // sign-out
    static QString notificationsSaveAction();    // writing the helper's copy
    static QString notificationsLoadAction();    // the helper's read
    static QString notificationsRemoveAction();  // removing the helper's copy

private:
    KeychainFailure(Case value, QString action, std::int32_t status)
        : case_(value), action_(std::move(action)), status_(status) {}
    Case case_;
    QString action_;
    std::int32_t status_;
};

}  // namespace veltrona
