#include "platform/Keyring.h"

#include "platform/KeyringModule.h"
#include "platform/Modules.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace veltrona::keyring {

namespace {

// Waits for pool work at most `timeout`. On time-out the call is cancelled (libsecret then ends
// its D-Bus call or prompt) and `timedOut` is answered; the pool work keeps only its own copies, so
// it may finish later without harm.
template <typename T>
QCoro::Task<T> awaitRaced(QFuture<T> future, Cancellation cancellation, T timedOut,
                          std::chrono::milliseconds timeout)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        watcher.setFuture(future);
        const auto finished = co_await qCoro(&watcher, &QFutureWatcherBase::finished, timeout);
        if (!finished && !future.isFinished()) {
            cancellation.cancel();
            co_return timedOut;
        }
    }
    co_return future.result();
}

// The Secret Service's client library and the GLib object and I/O libraries under it are loaded
// with the first call, on the pool: a launch's first read then loads them beside the window's set-up.
KeyringModule* module()
{
    return modules::loadAs<KeyringModule>(QStringLiteral("libveltrona-keyring.so"));
}

// Runs `work` on the module's calls, or fails when the module cannot load.
template <typename T>
T onModule(const std::function<T(KeyringModule&, const Cancellation&)>& work, const Cancellation& cancellation)
{
    KeyringModule* keyring = module();
    if (!keyring)
        return T{otherFailure};
    return work(*keyring, cancellation);
}

// Runs `work` on the pool; a failure it throws answers `otherFailure`.
template <typename T>
QFuture<T> startOnPool(std::function<T()> work)
{
    return QtConcurrent::run([work = std::move(work)]() -> T {
        try {
            return work();
        } catch (...) {
            return T{otherFailure};
        }
    });
}

// Runs `work` on the pool and waits for it at most `timeout`.
template <typename T>
QCoro::Task<T> raced(std::function<T(KeyringModule&, const Cancellation&)> work, T timedOut, std::chrono::milliseconds timeout)
{
    const Cancellation cancellation;
    QFuture<T> future = startOnPool<T>([work = std::move(work), cancellation] { return onModule<T>(work, cancellation); });
    T result = co_await awaitRaced<T>(std::move(future), cancellation, std::move(timedOut), timeout);
    co_return result;
}

// Whether the Secret Service holds any item under `key`, asked over the session bus the program
// already holds: a search needs neither a session nor the client library. None when it could not
// tell (no service, a D-Bus error).
std::optional<bool> holdsItem(const ItemKey& key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QDBusArgument attributes;
    attributes.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    const std::pair<QString, QString> entries[] = {
        {QStringLiteral("xdg:schema"), QString::fromLatin1(schemaName)},
        {QStringLiteral("service"), key.service},
        {QStringLiteral("account"), key.account},
    };
    for (const auto& [name, value] : entries) {
        attributes.beginMapEntry();
        attributes << name << value;
        attributes.endMapEntry();
    }
    attributes.endMap();
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = bus.call(call, QDBus::Block);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    // Unlocked items, then locked ones.
    for (const QVariant& paths : reply.arguments())
        if (!qdbus_cast<QList<QDBusObjectPath>>(paths).isEmpty())
            return true;
    return false;
}

// The one read started ahead of its caller (the account read at launch), until a copy of the same
// item takes it or a change to that item makes it stale.
struct ReadAhead {
    ItemKey key;
    bool withSecret = false;
    QFuture<CopyResult> future;
    Cancellation cancellation;
};

std::mutex readAheadMutex;
std::optional<ReadAhead> pendingReadAhead;

bool sameItem(const ItemKey& a, const ItemKey& b)
{
    return a.service == b.service && a.account == b.account;
}

std::optional<ReadAhead> takeReadAhead(const ItemKey& key, bool withSecret)
{
    const std::lock_guard lock(readAheadMutex);
    if (!pendingReadAhead || !sameItem(pendingReadAhead->key, key) || pendingReadAhead->withSecret != withSecret)
        return std::nullopt;
    std::optional<ReadAhead> taken = std::move(pendingReadAhead);
    pendingReadAhead.reset();
    return taken;
}

void dropReadAhead(const ItemKey& key)
{
    const std::lock_guard lock(readAheadMutex);
    if (pendingReadAhead && sameItem(pendingReadAhead->key, key))
        pendingReadAhead.reset();
}

}  // namespace

// (The work is built as a named local: GCC 12 destroys temporaries of a co_await expression twice.)
QCoro::Task<int> update(ItemKey key, QByteArray secret, std::chrono::milliseconds timeout)
{
    dropReadAhead(key);
    std::function<int(KeyringModule&, const Cancellation&)> work = [key, secret](KeyringModule& keyring, const Cancellation& cancellation) {
        return keyring.update(key, secret, cancellation);
    };
    const int status = co_await raced<int>(std::move(work), otherFailure, timeout);
    co_return status;
}

QCoro::Task<int> add(ItemKey key, QByteArray secret, QString label, std::optional<QString> revision,
                     std::chrono::milliseconds timeout)
{
    dropReadAhead(key);
    std::function<int(KeyringModule&, const Cancellation&)> work = [key, secret, label, revision](KeyringModule& keyring,
                                                                                      const Cancellation& cancellation) {
        return keyring.add(key, secret, label, revision, cancellation);
    };
    const int status = co_await raced<int>(std::move(work), otherFailure, timeout);
    co_return status;
}

QFuture<CopyResult> readAhead(ItemKey key, bool withSecret)
{
    const Cancellation cancellation;
    std::function<CopyResult(KeyringModule&, const Cancellation&)> read = [key, withSecret](KeyringModule& keyring,
                                                                                          const Cancellation& c) {
        return keyring.copy(key, withSecret, Interaction::forbidden, c);
    };
    // Most launches without an account end at the search: the client library is then never loaded
    // beside the window's own set-up.
    QFuture<CopyResult> future = startOnPool<CopyResult>([key, read = std::move(read), cancellation]() -> CopyResult {
        if (holdsItem(key) == false)
            return {itemNotFound, std::nullopt};
        return onModule<CopyResult>(read, cancellation);
    });
    const std::lock_guard lock(readAheadMutex);
    pendingReadAhead = ReadAhead{std::move(key), withSecret, future, std::move(cancellation)};
    return future;
}

QCoro::Task<CopyResult> copy(ItemKey key, bool withSecret, Interaction interaction, std::chrono::milliseconds timeout)
{
    if (std::optional<ReadAhead> ahead = takeReadAhead(key, withSecret)) {
        CopyResult early = co_await awaitRaced<CopyResult>(std::move(ahead->future), std::move(ahead->cancellation),
                                                           CopyResult{}, timeout);
        // The early read never prompts: a locked keyring (or any failure) is asked again as the
        // caller asks.
        if (early.status == success || early.status == itemNotFound)
            co_return early;
    }
    std::function<CopyResult(KeyringModule&, const Cancellation&)> work = [key, withSecret, interaction](KeyringModule& keyring,
                                                                                             const Cancellation& cancellation) {
        return keyring.copy(key, withSecret, interaction, cancellation);
    };
    CopyResult result = co_await raced<CopyResult>(std::move(work), CopyResult{}, timeout);
    co_return result;
}

QCoro::Task<int> remove(ItemKey key, std::chrono::milliseconds timeout)
{
    dropReadAhead(key);
    std::function<int(KeyringModule&, const Cancellation&)> work = [key](KeyringModule& keyring,
                                                                    const Cancellation& cancellation) {
        return keyring.remove(key, cancellation);
    };
    const int status = co_await raced<int>(std::move(work), otherFailure, timeout);
    co_return status;
}

}  // namespace veltrona::keyring
