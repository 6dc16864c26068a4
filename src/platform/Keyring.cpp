#include "platform/Keyring.h"

#include "platform/KeyringModule.h"
#include "platform/Modules.h"
#include "platform/SecretSessionModule.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QMap>
#include <QScopeGuard>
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

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");

// Calls `method` of `interface` on the Secret Service's object at `path` and waits for the answer:
// its arguments when they are `count`, none on any error or another answer.
std::optional<QList<QVariant>> callSecrets(const QDBusConnection& bus, const QString& path, const QString& interface,
                                           const QString& method, const QList<QVariant>& arguments, qsizetype count)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != count)
        return std::nullopt;
    return reply.arguments();
}

// The Secret Service's items under `key`, unlocked ones first, asked over the session bus the
// program already holds: a search needs neither a session nor the client library. None when it
// could not tell (no service, a D-Bus error).
struct FoundItems {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

std::optional<FoundItems> searchItems(const QDBusConnection& bus, const ItemKey& key)
{
    QDBusArgument attributes;
    attributes.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    // Without the schema's name: a keyring loaded locked from its file matches only the hashed
    // attributes it keeps, and the name is not among them.
    const std::pair<QString, QString> entries[] = {
        {QStringLiteral("service"), key.service},
        {QStringLiteral("account"), key.account},
    };
    for (const auto& [name, value] : entries) {
        attributes.beginMapEntry();
        attributes << name << value;
        attributes.endMapEntry();
    }
    attributes.endMap();
    const auto found =
        callSecrets(bus, servicePath, serviceInterface, QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)}, 2);
    if (!found)
        return std::nullopt;
    return FoundItems{qdbus_cast<QList<QDBusObjectPath>>(found->at(0)), qdbus_cast<QList<QDBusObjectPath>>(found->at(1))};
}

// The secret session's crypto, loaded with the first read of a stored item.
SecretSessionModule* sessionModule()
{
    return modules::loadAs<SecretSessionModule>(QStringLiteral("libveltrona-secretsession.so"));
}

// An unlocked item read over the program's own bus: its revision attribute and, with `withSecret`,
// its secret, which crosses the bus encrypted in a session of our own. None when this way cannot
// tell (the crypto module missing, a service without that algorithm, an item locked meanwhile, any
// D-Bus error): the client library is asked then.
std::optional<CopyResult> readUnlocked(const QDBusConnection& bus, const QDBusObjectPath& item, bool withSecret)
{
    const auto attributes = callSecrets(bus, item.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {itemInterface, QStringLiteral("Attributes")}, 1);
    if (!attributes)
        return std::nullopt;
    Item result;
    const auto values = qdbus_cast<QMap<QString, QString>>(qdbus_cast<QDBusVariant>(attributes->at(0)).variant());
    if (const auto revision = values.constFind(QStringLiteral("revision")); revision != values.cend())
        result.revision = *revision;
    if (!withSecret)
        return CopyResult{success, std::move(result)};

    SecretSessionModule* module = sessionModule();
    const std::unique_ptr<SecretSessionKeys> keys = module ? module->newKeys() : nullptr;
    if (!keys)
        return std::nullopt;
    const auto opened = callSecrets(bus, servicePath, serviceInterface, QStringLiteral("OpenSession"),
                                    {QString::fromLatin1(secretSessionAlgorithm),
                                     QVariant::fromValue(QDBusVariant(keys->publicValue()))},
                                    2);
    if (!opened)
        return std::nullopt;
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened->at(1));
    // The session ends with the read, whatever it gave.
    const auto closeSession = qScopeGuard([&bus, session] {
        bus.send(QDBusMessage::createMethodCall(serviceName, session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                                                QStringLiteral("Close")));
    });
    if (!keys->agree(qdbus_cast<QDBusVariant>(opened->at(0)).variant().toByteArray()))
        return std::nullopt;

    const auto answered =
        callSecrets(bus, item.path(), itemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(session)}, 1);
    if (!answered)
        return std::nullopt;
    // (o session, ay parameters, ay value, s content type)
    const auto secret = answered->at(0).value<QDBusArgument>();
    QDBusObjectPath secretSession;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    secret.beginStructure();
    secret >> secretSession >> parameters >> value >> contentType;
    secret.endStructure();
    std::optional<QByteArray> plain = keys->decrypt(parameters, value);
    if (!plain)
        return std::nullopt;
    result.secret = std::move(*plain);
    return CopyResult{success, std::move(result)};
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

std::optional<CopyResult> readOverBus(const ItemKey& key, bool withSecret)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    const std::optional<FoundItems> found = searchItems(bus, key);
    if (!found)
        return std::nullopt;
    if (found->unlocked.isEmpty() && found->locked.isEmpty())
        return CopyResult{itemNotFound, std::nullopt};
    // As libsecret's search: unlocked items first; a locked first one is its to unlock or refuse.
    if (found->unlocked.isEmpty())
        return std::nullopt;
    return readUnlocked(bus, found->unlocked.front(), withSecret);
}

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
    // A launch reads over the bus Qt already holds: without an account it ends at the search, with
    // an unlocked one at its read; the client library is then never loaded beside the window's own
    // set-up. Anything else is libsecret's to answer.
    QFuture<CopyResult> future =
        startOnPool<CopyResult>([key, withSecret, read = std::move(read), cancellation]() -> CopyResult {
            if (std::optional<CopyResult> direct = readOverBus(key, withSecret))
                return std::move(*direct);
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
