#include "platform/Keyring.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace veltrona::keyring {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema accountSchema = {
        "app.veltrona.Veltrona.Account",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"revision", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &accountSchema;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Owns a GError out-parameter.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() { g_clear_error(&error); }
    GError** operator&() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

Attributes attributesFor(const ItemKey& key, const std::optional<QString>& revision = std::nullopt)
{
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(key.service.toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(key.account.toUtf8().constData()));
    if (revision)
        g_hash_table_insert(table.get(), g_strdup("revision"), g_strdup(revision->toUtf8().constData()));
    return table;
}

GObjectPtr<SecretService> connectService(GCancellable* cancellable)
{
    ErrorSlot error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    return GObjectPtr<SecretService>(error ? nullptr : service);
}

// The items under `key`, each with its own reference; no value when the search failed.
std::optional<std::vector<GObjectPtr<SecretItem>>> search(SecretService* service, const ItemKey& key, int flags,
                                                          GCancellable* cancellable)
{
    ErrorSlot error;
    Attributes attributes = attributesFor(key);
    GList* found = secret_service_search_sync(service, schema(), attributes.get(), static_cast<SecretSearchFlags>(flags),
                                              cancellable, &error);
    std::vector<GObjectPtr<SecretItem>> items;
    for (GList* node = found; node; node = node->next)
        items.emplace_back(static_cast<SecretItem*>(node->data));
    g_list_free(found);
    if (error)
        return std::nullopt;
    return items;
}

Value secretValue(const QByteArray& bytes)
{
    return Value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
}

int updateNow(const ItemKey& key, const QByteArray& secret, GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return otherFailure;
    auto items = search(service.get(), key, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, cancellable);
    if (!items)
        return otherFailure;
    if (items->empty())
        return itemNotFound;
    for (const auto& item : *items) {
        if (secret_item_get_locked(item.get()))
            return otherFailure;
        ErrorSlot error;
        Value value = secretValue(secret);
        if (!secret_item_set_secret_sync(item.get(), value.get(), cancellable, &error))
            return otherFailure;
    }
    return success;
}

int addNow(const ItemKey& key, const QByteArray& secret, const QString& label, const std::optional<QString>& revision,
           GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return otherFailure;
    auto existing = search(service.get(), key, SECRET_SEARCH_ALL, cancellable);
    if (!existing)
        return otherFailure;
    if (!existing->empty())
        return duplicateItem;

    ErrorSlot error;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
    if (!collection)
        return otherFailure;
    if (secret_collection_get_locked(collection.get())) {
        GList objects{collection.get(), nullptr, nullptr};
        GList* unlocked = nullptr;
        ErrorSlot unlockError;
        secret_service_unlock_sync(service.get(), &objects, cancellable, &unlocked, &unlockError);
        g_list_free_full(unlocked, g_object_unref);
        if (unlockError || secret_collection_get_locked(collection.get()))
            return otherFailure;
    }
    Attributes attributes = attributesFor(key, revision);
    Value value = secretValue(secret);
    ErrorSlot createError;
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(),
                                                        label.toUtf8().constData(), value.get(),
                                                        SECRET_ITEM_CREATE_NONE, cancellable, &createError));
    return item ? success : otherFailure;
}

CopyResult copyNow(const ItemKey& key, bool withSecret, Interaction interaction, GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return {};
    int flags = SECRET_SEARCH_ALL;
    if (interaction == Interaction::allowed)
        flags |= SECRET_SEARCH_UNLOCK;
    if (withSecret)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    auto items = search(service.get(), key, flags, cancellable);
    if (!items)
        return {};
    if (items->empty())
        return {itemNotFound, std::nullopt};
    SecretItem* item = items->front().get();
    // Without an unlock (or after a refused one) the item stays locked: that is a refusal, not
    // an absence.
    if (secret_item_get_locked(item))
        return {};
    Item result;
    Attributes attributes(secret_item_get_attributes(item));
    if (attributes) {
        if (auto* revision = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "revision")))
            result.revision = QString::fromUtf8(revision);
    }
    if (withSecret) {
        Value value(secret_item_get_secret(item));
        if (!value)
            return {};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        result.secret = QByteArray(bytes, static_cast<qsizetype>(length));
    }
    return {success, std::move(result)};
}

int removeNow(const ItemKey& key, GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return otherFailure;
    auto items = search(service.get(), key, SECRET_SEARCH_ALL, cancellable);
    if (!items)
        return otherFailure;
    if (items->empty())
        return itemNotFound;
    for (const auto& item : *items) {
        ErrorSlot error;
        if (!secret_item_delete_sync(item.get(), cancellable, &error))
            return otherFailure;
    }
    return success;
}

// Waits for pool work at most `timeout`. On time-out the call is cancelled (libsecret then ends
// its D-Bus call or prompt) and `timedOut` is answered; the pool work keeps only its own copies, so
// it may finish later without harm.
template <typename T>
QCoro::Task<T> awaitRaced(QFuture<T> future, std::shared_ptr<GCancellable> cancellable, T timedOut,
                          std::chrono::milliseconds timeout)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        watcher.setFuture(future);
        const auto finished = co_await qCoro(&watcher, &QFutureWatcherBase::finished, timeout);
        if (!finished && !future.isFinished()) {
            g_cancellable_cancel(cancellable.get());
            co_return timedOut;
        }
    }
    co_return future.result();
}

template <typename T>
std::pair<QFuture<T>, std::shared_ptr<GCancellable>> startOnPool(std::function<T(GCancellable*)> work)
{
    std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), ObjectUnref());
    QFuture<T> future = QtConcurrent::run([work = std::move(work), cancellable]() -> T {
        try {
            return work(cancellable.get());
        } catch (...) {
            return T{otherFailure};
        }
    });
    return {std::move(future), std::move(cancellable)};
}

// Runs `work` on the pool and waits for it at most `timeout`.
template <typename T>
QCoro::Task<T> raced(std::function<T(GCancellable*)> work, T timedOut, std::chrono::milliseconds timeout)
{
    auto [future, cancellable] = startOnPool<T>(std::move(work));
    T result = co_await awaitRaced<T>(std::move(future), std::move(cancellable), std::move(timedOut), timeout);
    co_return result;
}

// The one read started ahead of its caller (the account read at launch), until a copy of the same
// item takes it or a change to that item makes it stale.
struct ReadAhead {
    ItemKey key;
    bool withSecret = false;
    QFuture<CopyResult> future;
    std::shared_ptr<GCancellable> cancellable;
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
    std::function<int(GCancellable*)> work = [key, secret](GCancellable* cancellable) {
        return updateNow(key, secret, cancellable);
    };
    const int status = co_await raced<int>(std::move(work), otherFailure, timeout);
    co_return status;
}

QCoro::Task<int> add(ItemKey key, QByteArray secret, QString label, std::optional<QString> revision,
                     std::chrono::milliseconds timeout)
{
    dropReadAhead(key);
    std::function<int(GCancellable*)> work = [key, secret, label, revision](GCancellable* cancellable) {
        return addNow(key, secret, label, revision, cancellable);
    };
    const int status = co_await raced<int>(std::move(work), otherFailure, timeout);
    co_return status;
}

QFuture<CopyResult> readAhead(ItemKey key, bool withSecret)
{
    std::function<CopyResult(GCancellable*)> work = [key, withSecret](GCancellable* cancellable) {
        return copyNow(key, withSecret, Interaction::forbidden, cancellable);
    };
    auto [future, cancellable] = startOnPool<CopyResult>(std::move(work));
    const std::lock_guard lock(readAheadMutex);
    pendingReadAhead = ReadAhead{std::move(key), withSecret, future, std::move(cancellable)};
    return future;
}

QCoro::Task<CopyResult> copy(ItemKey key, bool withSecret, Interaction interaction, std::chrono::milliseconds timeout)
{
    if (std::optional<ReadAhead> ahead = takeReadAhead(key, withSecret)) {
        CopyResult early = co_await awaitRaced<CopyResult>(std::move(ahead->future), std::move(ahead->cancellable),
                                                           CopyResult{}, timeout);
        // The early read never prompts: a locked keyring (or any failure) is asked again as the
        // caller asks.
        if (early.status == success || early.status == itemNotFound)
            co_return early;
    }
    std::function<CopyResult(GCancellable*)> work = [key, withSecret, interaction](GCancellable* cancellable) {
        return copyNow(key, withSecret, interaction, cancellable);
    };
    CopyResult result = co_await raced<CopyResult>(std::move(work), CopyResult{}, timeout);
    co_return result;
}

QCoro::Task<int> remove(ItemKey key, std::chrono::milliseconds timeout)
{
    dropReadAhead(key);
    std::function<int(GCancellable*)> work = [key](GCancellable* cancellable) { return removeNow(key, cancellable); };
    const int status = co_await raced<int>(std::move(work), otherFailure, timeout);
    co_return status;
}

}  // namespace veltrona::keyring
