#pragma once

#include "look/MailDisplay.h"
#include "look/WindowHost.h"

#include <QString>

namespace veltrona {

class Mailbox;

// What the settings sheet needs of the window that opens it, and nothing more.
class AccountSettingsHost : public WindowHost {
public:
    virtual Mailbox& mailbox() const = 0;
    virtual MailDisplay displayMode() const = 0;
    virtual void setDisplayMode(MailDisplay mode) = 0;
    virtual QString logoKey() const = 0;
    virtual void setLogoKey(const QString& key) = 0;
    virtual void authorizeGmail() = 0;
    virtual void cancelConnection() = 0;
};

// The host while its window lives.
using GuardedSettingsHost = GuardedHost<AccountSettingsHost>;

}  // namespace veltrona
