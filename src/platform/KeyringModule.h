#pragma once

// The keyring's calls on the Secret Service's client library (libsecret), in a module of their own:
// see Keyring.h for what they do. Each runs on the calling thread until it ends, or until
// `cancellation` ends its D-Bus call or prompt.

#include "platform/Cancellation.h"
#include "platform/Keyring.h"

#include <QtPlugin>

namespace veltrona::keyring {

// The name of our items' schema, which the Secret Service stores as their "xdg:schema" attribute.
inline constexpr char schemaName[] = "app.veltrona.Veltrona.Account";

class KeyringModule {
public:
    virtual ~KeyringModule() = default;
    virtual int update(const ItemKey& key, const QByteArray& secret, const Cancellation& cancellation) = 0;
    virtual int add(const ItemKey& key, const QByteArray& secret, const QString& label,
                    const std::optional<QString>& revision, const Cancellation& cancellation) = 0;
    virtual CopyResult copy(const ItemKey& key, bool withSecret, Interaction interaction,
                            const Cancellation& cancellation) = 0;
    virtual int remove(const ItemKey& key, const Cancellation& cancellation) = 0;
};

}  // namespace veltrona::keyring

#define VeltronaKeyringModule_iid "app.veltrona.Veltrona.KeyringModule/1"
Q_DECLARE_INTERFACE(veltrona::keyring::KeyringModule, VeltronaKeyringModule_iid)
