/*
 * Stores each account's conversation snapshots and recipients as JSON files, and remembers the
 * last account. An account has its own subfolder named by its key, with one file per mail folder
 * beside recipients.json; account.json sits above them, directly in the cache directory. Writing
 * goes through files::writeAtomically, and reading is forgiving: a file that cannot be read or
 * decoded counts as absent. A snapshot read back must also pass the checks in accept() before
 * restore() hands it out.
 */
#include "store/ConversationCache.h"

#include "model/AccountKey.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace veltrona {

QString ConversationCache::directory()
{
    return files::cachesFolder();
}

QString ConversationCache::accountKey(const QString& email)
{
    // The namespace qualifier is essential: the bare name would find this member and call itself
    // without end.
    return veltrona::accountKey(email);
}

QString ConversationCache::file(const QString& key, MailFolder folder) const
{
    return QDir(cacheDirectory_).filePath(key + QLatin1Char('/') + rawValue(folder) + QStringLiteral(".json"));
}

QString ConversationCache::recipientsFile(const QString& key) const
{
    return QDir(cacheDirectory_).filePath(key + QStringLiteral("/recipients.json"));
}

QByteArray ConversationCache::Snapshot::encode() const
{
    json::Json rows = json::Json::array();
    for (const auto& conversation : conversations)
        rows.push_back(conversation.toJson());
    json::Json object = json::Json::object();
    object["conversations"] = std::move(rows);
    object["historyID"] = json::string(historyID);
    // The two optional fields are left out when unset, and decode() reads them with the optional
    // readers. The other three are written every time and required on reading.
    if (nextPageToken)
        object["nextPageToken"] = json::string(*nextPageToken);
    object["rebasePagination"] = rebasePagination;
    if (logoDomainsResolved)
        object["logoDomainsResolved"] = *logoDomainsResolved;
    return json::serialize(object);
}

// The field names must match encode(). Renaming a required one makes files already on disk fail to
// decode, and accept() then drops them.
ConversationCache::Snapshot ConversationCache::Snapshot::decode(const QByteArray& bytes)
{
    const json::Json object = json::parse(bytes);
    json::requireObject(object);
    Snapshot snapshot;
    for (const auto& row : json::requiredArray(object, "conversations"))
        snapshot.conversations.push_back(Conversation::fromJson(row));
    snapshot.historyID = json::requiredString(object, "historyID");
    snapshot.nextPageToken = json::optionalString(object, "nextPageToken");
    snapshot.rebasePagination = json::requiredBool(object, "rebasePagination");
    snapshot.logoDomainsResolved = json::optionalBool(object, "logoDomainsResolved");
    return snapshot;
}

// Takes a snapshot whole or not at all: it must decode, have a non-empty historyID, hold no more
// than snapshotLimit conversations and repeat no id. With ids a, b, a, the third row rejects
// everything.
std::optional<ConversationCache::Snapshot> ConversationCache::Snapshot::accept(const QByteArray& bytes)
{
    Snapshot snapshot;
    try {
        snapshot = decode(bytes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    if (snapshot.historyID.isEmpty() || snapshot.conversations.size() > snapshotLimit)
        return std::nullopt;
    QSet<QString> ids;
    for (const auto& conversation : snapshot.conversations) {
        if (ids.contains(conversation.id))
            return std::nullopt;
        ids.insert(conversation.id);
    }
    return snapshot;
}

void ConversationCache::saveRecipients(const QList<RecipientContact>& contacts, const QString& key) const
{
    files::writeAtomically(recipientsFile(key), json::serialize(RecipientContact::toJson(contacts)));
}

// Writes the snapshot as given, without accept()'s checks. One that breaks those rules is saved
// but dropped at the next restore, so the caller has to keep within them.
void ConversationCache::saveSnapshot(const Snapshot& snapshot, const QString& key, MailFolder folder) const
{
    files::writeAtomically(file(key, folder), snapshot.encode());
}

namespace {
// Turns a FileError into an empty result, so callers have a single case to handle for content they
// cannot get.
std::optional<QByteArray> readQuietly(const QString& path)
{
    try {
        return files::readIfExists(path);
    } catch (const FileError&) {
        return std::nullopt;
    }
}
}  // namespace

ConversationCache::Restored ConversationCache::restore(const QString& key) const
{
    Restored restored;
    files::removeLeftovers(QDir(cacheDirectory_).filePath(key));
    if (auto bytes = readQuietly(recipientsFile(key))) {
        // Damaged recipients cost only the recipients: the list stays empty and the snapshots
        // below are still tried.
        try {
            restored.recipients = RecipientContact::listFromJson(json::parse(*bytes));
        } catch (const DecodingError&) {
            restored.recipients.clear();
        }
    }
    // Each folder is judged on its own, so a refused sent snapshot leaves the inbox and archived
    // ones in place.
    auto snapshotOf = [&](MailFolder folder) -> std::optional<Snapshot> {
        if (auto bytes = readQuietly(file(key, folder)))
            return Snapshot::accept(*bytes);
        return std::nullopt;
    };
    restored.inbox = snapshotOf(MailFolder::inbox);
    restored.sent = snapshotOf(MailFolder::sent);
    restored.archived = snapshotOf(MailFolder::archived);
    return restored;
}

QString ConversationCache::lastAccountFile() const
{
    return QDir(cacheDirectory_).filePath(QStringLiteral("account.json"));
}

void ConversationCache::saveLastAccount(const QString& email) const
{
    // Spares the write when the address is already stored. A missing or damaged file yields no
    // address, which differs from any email, so it is written afresh.
    if (lastAccount() == email)
        return;
    json::Json object = json::Json::object();
    object["email"] = json::string(email);
    files::writeAtomically(lastAccountFile(), json::serialize(object));
}

std::optional<QString> ConversationCache::lastAccount() const
{
    const std::optional<QByteArray> bytes = readQuietly(lastAccountFile());
    if (!bytes)
        return std::nullopt;
    try {
        const QString email = json::requiredString(json::requireObject(json::parse(*bytes)), "email");
        // An empty address counts as no account, just like a missing or malformed file.
        if (email.isEmpty())
            return std::nullopt;
        return email;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void ConversationCache::forgetLastAccount() const
{
    // Removes only account.json; the accounts' own subfolders, with their snapshots and
    // recipients, stay.
    files::removeFileIfExists(lastAccountFile(), FileError::Kind::Delete);
}

}  // namespace veltrona
