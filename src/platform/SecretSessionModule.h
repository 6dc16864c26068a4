#pragma once

// The key agreement and decryption of the Secret Service's "dh-ietf1024-sha256-aes128-cbc-pkcs7"
// sessions, in a module of their own (it brings libgcrypt): with it the keyring reads an
// item's secret over the program's own session bus, encrypted as the Secret Service's client
// library has it sent, without loading that library.

#include <QByteArray>
#include <QtPlugin>

#include <memory>
#include <optional>

namespace veltrona::keyring {

inline constexpr char secretSessionAlgorithm[] = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// One session's key pair and, once agreed, the key that decrypts what the service sends in it.
class SecretSessionKeys {
public:
    virtual ~SecretSessionKeys() = default;
    // This side's public value, sent when the session is opened.
    virtual QByteArray publicValue() const = 0;
    // Derives the session's key from the service's public value; false when that value is not one.
    virtual bool agree(const QByteArray& servicePublicValue) = 0;
    // The secret sent as `value` with `parameters` (its initialisation vector); none when it does
    // not decrypt with the agreed key.
    virtual std::optional<QByteArray> decrypt(const QByteArray& parameters, const QByteArray& value) const = 0;
};

class SecretSessionModule {
public:
    virtual ~SecretSessionModule() = default;
    // A new key pair; none when the random source failed.
    virtual std::unique_ptr<SecretSessionKeys> newKeys() = 0;
};

}  // namespace veltrona::keyring

#define VeltronaSecretSessionModule_iid "app.veltrona.Veltrona.SecretSessionModule/1"
Q_DECLARE_INTERFACE(veltrona::keyring::SecretSessionModule, VeltronaSecretSessionModule_iid)
