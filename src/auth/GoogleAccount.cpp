/*
 * Stores a Google account in the keyring as one JSON secret and reads it back. Two items share a
 * service and differ by account name: the main one, and a copy for notifications that also carries
 * a revision. Saving serialises the record, then updates or adds an item; loading copies the item
 * and decodes it. A missing item is an ordinary empty answer, while other keyring errors and
 * unreadable data are thrown as KeychainFailure.
 */
#include "auth/GoogleAuth.h"

#include "auth/KeychainFailure.h"

namespace veltrona {

namespace {

std::optional<GoogleAuth::Account> decodeStored(const keyring::CopyResult& found, const QString& action)
{
    if (found.status == keyring::itemNotFound)
        return std::nullopt;
    // A success without an item is refused as well, so the secret below can be read without
    // another check.
    if (found.status != keyring::success || !found.item)
        throw KeychainFailure::access(action, found.status);
    try {
        return GoogleAuth::Account::fromJson(json::parse(found.item->secret));
    } catch (const std::exception&) {
        // What was wrong with the data is of no use to the user (and may quote it).
        throw KeychainFailure::unreadable();
    }
}

}  // namespace

json::Json GoogleAuth::Account::toJson() const
{
    json::Json object = json::Json::object();
    object["credentials"] = credentials.toJson();
    object["refreshToken"] = json::string(refreshToken);
    // An unset optional leaves its key out, so "not known" stays distinct from a stored false when
    // the record is read back.
    if (sendGranted)
        object["sendGranted"] = *sendGranted;
    if (modifyGranted)
        object["modifyGranted"] = *modifyGranted;
    if (profileGranted)
        object["profileGranted"] = *profileGranted;
    if (cacheKey)
        object["cacheKey"] = json::string(*cacheKey);
    if (email)
        object["email"] = json::string(*email);
    return object;
}

GoogleAuth::Account GoogleAuth::Account::fromJson(const json::Json& value)
{
    const json::Json& object = json::requireObject(value);
    Account account;
    // Credentials and refresh token are required and throw when missing, which decodeStored turns
    // into the unreadable failure; the fields after them may be absent, as in a record saved while
    // they were unset.
    account.credentials = GoogleCredentials::fromJson(json::requiredObject(object, "credentials"));
    account.refreshToken = json::requiredString(object, "refreshToken");
    account.sendGranted = json::optionalBool(object, "sendGranted");
    account.modifyGranted = json::optionalBool(object, "modifyGranted");
    account.profileGranted = json::optionalBool(object, "profileGranted");
    account.cacheKey = json::optionalString(object, "cacheKey");
    account.email = json::optionalString(object, "email");
    return account;
}

keyring::ItemKey GoogleAuth::Account::keychainQuery(const QString& service)
{
    return {service, QString::fromLatin1(mainAccount)};
}

keyring::ItemKey GoogleAuth::Account::notificationsQuery(const QString& service)
{
    return {service, QString::fromLatin1(notificationsAccount)};
}

QCoro::Task<void> GoogleAuth::Account::save(QString service) const
{
    // Everything taken from the record happens before the first suspension.
    const QByteArray data = json::serialize(toJson());
    const keyring::ItemKey key = keychainQuery(service);
    // Update comes first and add only follows itemNotFound. With a competing writer the path is
    // update (not found), add (duplicate), update again; the last status alone decides whether the
    // save failed.
    int status = co_await keyring::update(key, data);
    if (status == keyring::itemNotFound) {
        status = co_await keyring::add(key, data, service);
        // Another writer created the item meanwhile.
        if (status == keyring::duplicateItem)
            status = co_await keyring::update(key, data);
    }
    if (status != keyring::success)
        throw KeychainFailure::access(KeychainFailure::saveAction(), status);
}

QCoro::Task<std::optional<GoogleAuth::Account>> GoogleAuth::Account::load(QString service)
{
    const keyring::CopyResult found =
        co_await keyring::copy(keychainQuery(service), true, keyring::Interaction::allowed);
    co_return decodeStored(found, KeychainFailure::loadAction());
}

QFuture<bool> GoogleAuth::Account::readAhead(const QString& service)
{
    // Reports only whether the item was read: a missing item and a keyring error both give false,
    // and the secret is not decoded here.
    return keyring::readAhead(keychainQuery(service), true).then(
        [](const keyring::CopyResult& found) { return found.status == keyring::success; });
}

QCoro::Task<void> GoogleAuth::Account::saveForNotifications(QString helperPath, QString revision, QString service) const
{
    Q_UNUSED(helperPath);
    // As in save, the record is read before the first co_await, so nothing after a suspension
    // depends on this object.
    const QByteArray data = json::serialize(toJson());
    const keyring::ItemKey key = notificationsQuery(service);
    const QString action = KeychainFailure::notificationsSaveAction();

    // Passes false where the loads pass true: only the status and revision are used here, not the
    // secret.
    const keyring::CopyResult existing = co_await keyring::copy(key, false, keyring::Interaction::allowed);
    if (existing.status != keyring::success && existing.status != keyring::itemNotFound)
        throw KeychainFailure::access(action, existing.status);

    // The same revision keeps the item and replaces its data. With "1" stored and "2" given, the
    // item is removed and added anew under "2".
    if (existing.status == keyring::success && existing.item && existing.item->revision == revision) {
        const int status = co_await keyring::update(key, data);
        if (status != keyring::success)
            throw KeychainFailure::access(action, status);
        co_return;
    }
    // Throws if the old item could not be removed, so the add below is not reached while that item
    // still stands.
    if (existing.status == keyring::success)
        co_await removeNotificationAccess(service);
    const int status = co_await keyring::add(key, data, QString::fromLatin1(notificationsLabel), revision);
    if (status != keyring::success)
        throw KeychainFailure::access(action, status);
}

QCoro::Task<std::optional<GoogleAuth::Account>> GoogleAuth::Account::loadForNotifications(QString service)
{
    // Interaction is forbidden here, unlike in load; a status other than success or itemNotFound
    // is thrown, not returned as an absent account.
    const keyring::CopyResult found =
        co_await keyring::copy(notificationsQuery(service), true, keyring::Interaction::forbidden);
    co_return decodeStored(found, KeychainFailure::notificationsLoadAction());
}

QCoro::Task<void> GoogleAuth::Account::removeNotificationAccess(QString service)
{
    const int status = co_await keyring::remove(notificationsQuery(service));
    // An item already gone counts as removed, so repeating the call is harmless.
    if (status != keyring::success && status != keyring::itemNotFound)
        throw KeychainFailure::access(KeychainFailure::notificationsRemoveAction(), status);
}

}  // namespace veltrona
