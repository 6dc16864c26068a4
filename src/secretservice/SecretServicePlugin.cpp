// The module's root object: the keyring's calls on libsecret.
#include "platform/KeyringModule.h"

#include <QObject>

#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace veltrona::keyring {

namespace {

// Used when addNow() creates an item. The names must cover the keys attributesFor() inserts,
// because libsecret checks an item's attributes against its schema; the null name ends the list.
const SecretSchema* schema()
{
    static const SecretSchema accountSchema = {
        schemaName,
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
// Drops one reference on destruction, so wrap only a reference that the caller owns, not a
// borrowed pointer.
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
    // Lets a call take `&error` as it would with a plain GError pointer. GLib expects the slot to
    // be empty at the start of a call, so use a fresh one for each call, as the loops below do.
    GError** operator&() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

// Left without a revision, the table matches items of any revision, which is what search() needs;
// addNow() passes one to have it stored.
Attributes attributesFor(const ItemKey& key, const std::optional<QString>& revision = std::nullopt)
{
    // The table frees its keys and values with g_free, and the toUtf8() temporaries end with their
    // statement, so every string goes in as a g_strdup copy.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(key.service.toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(key.account.toUtf8().constData()));
    if (revision)
        g_hash_table_insert(table.get(), g_strdup("revision"), g_strdup(revision->toUtf8().constData()));
    return table;
}

// Null stands for any failure to connect. The session is opened here because secrets travel
// through it.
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
    // Without the schema's name: a keyring loaded locked from its file matches only the hashed
    // attributes it keeps, and the name is not among them; asked for, it would hide a stored
    // account behind "no item" until the keyring is unlocked.
    GList* found = secret_service_search_sync(service, nullptr, attributes.get(), static_cast<SecretSearchFlags>(flags),
                                              cancellable, &error);
    // Each pointer takes over the reference that the list held, so g_list_free() below releases
    // the nodes alone.
    std::vector<GObjectPtr<SecretItem>> items;
    for (GList* node = found; node; node = node->next)
        items.emplace_back(static_cast<SecretItem*>(node->data));
    g_list_free(found);
    // Tested after the items are taken over, so that their references are released on this path as
    // well. An empty vector means that nothing matched, which callers report as itemNotFound
    // rather than otherFailure.
    if (error)
        return std::nullopt;
    return items;
}

Value secretValue(const QByteArray& bytes)
{
    // The length is passed along, so a secret may contain zero bytes.
    return Value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
}

int updateNow(const ItemKey& key, const QByteArray& secret, GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return otherFailure;
    // SECRET_SEARCH_ALL asks for every match instead of one, so duplicates under the key all
    // receive the new secret. The unlock flag may prompt the user.
    auto items = search(service.get(), key, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, cancellable);
    if (!items)
        return otherFailure;
    if (items->empty())
        return itemNotFound;
    for (const auto& item : *items) {
        // Still locked after a search that asked for unlocking: the unlock did not happen.
        if (secret_item_get_locked(item.get()))
            return otherFailure;
        ErrorSlot error;
        Value value = secretValue(secret);
        // The first failure ends the loop; items handled before it keep the new secret.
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
    // Locked items are found too, so a duplicate is detected without an unlock prompt.
    auto existing = search(service.get(), key, SECRET_SEARCH_ALL, cancellable);
    if (!existing)
        return otherFailure;
    // The service and account decide alone: an item stored with another revision is a duplicate as
    // well.
    if (!existing->empty())
        return duplicateItem;

    ErrorSlot error;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
    // Null covers both an error and a default alias that points to no collection.
    if (!collection)
        return otherFailure;
    if (secret_collection_get_locked(collection.get())) {
        // A one-node list on the stack that borrows the collection's reference, so it must not be
        // freed. The `unlocked` list comes back with references of its own and is freed together
        // with them.
        GList objects{collection.get(), nullptr, nullptr};
        GList* unlocked = nullptr;
        ErrorSlot unlockError;
        secret_service_unlock_sync(service.get(), &objects, cancellable, &unlocked, &unlockError);
        g_list_free_full(unlocked, g_object_unref);
        // The lock is read again because a call that sets no error may still have left the
        // collection locked.
        if (unlockError || secret_collection_get_locked(collection.get()))
            return otherFailure;
    }
    Attributes attributes = attributesFor(key, revision);
    Value value = secretValue(secret);
    ErrorSlot createError;
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(),
                                                        label.toUtf8().constData(), value.get(),
                                                        SECRET_ITEM_CREATE_NONE, cancellable, &createError));
    // createError needs no test of its own, as a failed creation returns null.
    return item ? success : otherFailure;
}

CopyResult copyNow(const ItemKey& key, bool withSecret, Interaction interaction, GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return {};
    // The flags follow the request: a prompt can appear only if interaction is allowed, and
    // secrets are loaded only if asked for.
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
    // The first match is used. The pointer is borrowed and stays valid as long as `items` does.
    SecretItem* item = items->front().get();
    // Without an unlock (or after a refused one) the item stays locked: that is a refusal, not
    // an absence.
    if (secret_item_get_locked(item))
        return {};
    Item result;
    Attributes attributes(secret_item_get_attributes(item));
    if (attributes) {
        // An item stored without a revision is no failure; the field then keeps its initial state.
        if (auto* revision = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "revision")))
            result.revision = QString::fromUtf8(revision);
    }
    if (withSecret) {
        Value value(secret_item_get_secret(item));
        // A secret that was not loaded is reported as a failure, not as an empty secret.
        if (!value)
            return {};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The bytes belong to `value`, so they are copied before it goes out of scope, by length
        // rather than up to a zero byte.
        result.secret = QByteArray(bytes, static_cast<qsizetype>(length));
    }
    return {success, std::move(result)};
}

int removeNow(const ItemKey& key, GCancellable* cancellable)
{
    auto service = connectService(cancellable);
    if (!service)
        return otherFailure;
    // Asks for all matches, locked ones included, so that no duplicate under the key is left
    // behind on success.
    auto items = search(service.get(), key, SECRET_SEARCH_ALL, cancellable);
    if (!items)
        return otherFailure;
    if (items->empty())
        return itemNotFound;
    for (const auto& item : *items) {
        ErrorSlot error;
        // Items deleted before a failure stay deleted; calling again finds the remaining ones.
        if (!secret_item_delete_sync(item.get(), cancellable, &error))
            return otherFailure;
    }
    return success;
}

// Ends libsecret's D-Bus call or prompt when the caller gives up.
class CallCancellation {
public:
    // The hook's function holds its own share of the cancellable, which therefore lives as long as
    // the hook can still call it.
    explicit CallCancellation(const Cancellation& cancellation)
        : cancellable_(g_cancellable_new(), ObjectUnref()),
          hook_(cancellation, [cancellable = cancellable_] { g_cancellable_cancel(cancellable.get()); })
    {
    }
    GCancellable* get() const { return cancellable_.get(); }

private:
    // Must stay declared before hook_: members are initialised in this order, and the hook's
    // function copies this pointer.
    std::shared_ptr<GCancellable> cancellable_;
    CancellationHook hook_;
};

}  // namespace

// Turns the keyring's calls into the blocking functions above. Every method keeps a
// CallCancellation on its stack until its function returns, so one cancellation covers the whole
// chain of connecting, searching and writing or reading.
class SecretServicePlugin final : public QObject, public KeyringModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeltronaKeyringModule_iid)
    Q_INTERFACES(veltrona::keyring::KeyringModule)

public:
    int update(const ItemKey& key, const QByteArray& secret, const Cancellation& cancellation) override
    {
        const CallCancellation call(cancellation);
        return updateNow(key, secret, call.get());
    }

    int add(const ItemKey& key, const QByteArray& secret, const QString& label, const std::optional<QString>& revision,
            const Cancellation& cancellation) override
    {
        const CallCancellation call(cancellation);
        return addNow(key, secret, label, revision, call.get());
    }

    CopyResult copy(const ItemKey& key, bool withSecret, Interaction interaction,
                    const Cancellation& cancellation) override
    {
        const CallCancellation call(cancellation);
        return copyNow(key, withSecret, interaction, call.get());
    }

    int remove(const ItemKey& key, const Cancellation& cancellation) override
    {
        const CallCancellation call(cancellation);
        return removeNow(key, call.get());
    }
};

}  // namespace veltrona::keyring

#include "SecretServicePlugin.moc"
