#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// Our keyring: generic secret items in the freedesktop Secret Service (libsecret), one schema of
// ours whose attributes name the service (the application id), the account and, when given, a
// revision. Every call runs on the thread pool and is raced against a time-out, because a locked
// keyring can otherwise wait for an unlock prompt forever.
//
// Results are status codes in the keychain's own numbering, which callers pass on to the user:
// success, "item not found" and "duplicate item" keep their usual values; every other failure of
// the Secret Service (no service on the bus, a locked item that may not prompt, a dismissed
// prompt, a D-Bus error, the time-out) is the one code `otherFailure`.
namespace veltrona::keyring {

inline constexpr int success = 0;
inline constexpr int itemNotFound = -25300;
inline constexpr int duplicateItem = -25299;
inline constexpr int otherFailure = -1;

inline constexpr std::chrono::milliseconds callTimeout{60000};

// Whether the keyring may ask the user to unlock it. A search that may not prompt treats a locked
// item as a failure (`otherFailure`), never as absent.
enum class Interaction { allowed, forbidden };

struct ItemKey {
    QString service;
    QString account;
};

struct Item {
    QByteArray secret;              // empty unless asked for
    std::optional<QString> revision;
};

struct CopyResult {
    int status = otherFailure;
    std::optional<Item> item;       // present with `success`
};

// Sets the secret of every item under `key`; `itemNotFound` when there is none.
QCoro::Task<int> update(ItemKey key, QByteArray secret, std::chrono::milliseconds timeout = callTimeout);
// Creates an item under `key` in the default collection; `duplicateItem` when one exists.
QCoro::Task<int> add(ItemKey key, QByteArray secret, QString label, std::optional<QString> revision = std::nullopt,
                     std::chrono::milliseconds timeout = callTimeout);
// Reads the item under `key`: its attributes, and its secret when `withSecret`.
QCoro::Task<CopyResult> copy(ItemKey key, bool withSecret, Interaction interaction,
                             std::chrono::milliseconds timeout = callTimeout);
// Starts reading the item under `key` now, without ever prompting, for a `copy` of the same item
// that comes later (the account read at launch, started before the window is built). The first
// such copy takes the answer; an update, add or remove of that item before then drops it. One
// read ahead at a time: a second replaces the first.
QFuture<CopyResult> readAhead(ItemKey key, bool withSecret);
// Reads the item under `key` on the calling thread over the program's own session bus, without the
// Secret Service's client library: its absence, or an unlocked item, its secret crossing the bus
// encrypted in a session of our own. None when this way cannot answer (a locked item, no service, a
// D-Bus error, the session's crypto module missing): `copy` answers then. The read ahead uses it.
std::optional<CopyResult> readOverBus(const ItemKey& key, bool withSecret);
// Deletes every item under `key`; `itemNotFound` when there is none.
QCoro::Task<int> remove(ItemKey key, std::chrono::milliseconds timeout = callTimeout);

}  // namespace veltrona::keyring
