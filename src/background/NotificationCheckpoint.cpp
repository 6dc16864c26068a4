/*
 * Keeps the checkpoint record as a JSON object in a single file and reads it back. Every file
 * operation takes its path from location(), so loading, saving, removing and setting aside all act
 * on the same file. encoded() and decode() have to agree on the three keys.
 */
#include "background/NotificationCheckpoint.h"

#include "model/JsonCoding.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QFileInfo>

#include <algorithm>

namespace veltrona {

QString NotificationCheckpoint::location()
{
    return files::applicationSupportFolder() + QStringLiteral("/notification-checkpoint.json");
}

QByteArray NotificationCheckpoint::encoded() const
{
    // A QSet has no fixed order, so the ids are sorted: equal checkpoints then list them in the
    // same order.
    QStringList ids(processed.begin(), processed.end());
    std::sort(ids.begin(), ids.end());
    json::Json object = json::Json::object();
    object["account"] = json::string(account);
    object["cursor"] = json::string(cursor);
    object["processed"] = json::strings(ids);
    return json::serialize(object);
}

NotificationCheckpoint NotificationCheckpoint::decode(const QByteArray& bytes)
{
    const json::Json value = json::parse(bytes);
    const json::Json& object = json::requireObject(value);
    NotificationCheckpoint checkpoint;
    checkpoint.account = json::requiredString(object, "account");
    checkpoint.cursor = json::requiredString(object, "cursor");
    const QStringList ids = json::requiredStrings(object, "processed");
    // An id listed twice in the file collapses to one here.
    checkpoint.processed = QSet<QString>(ids.begin(), ids.end());
    return checkpoint;
}

std::optional<NotificationCheckpoint> NotificationCheckpoint::load()
{
    // Comes before the read, so it also runs when no checkpoint exists yet.
    files::removeLeftovers(QFileInfo(location()).absolutePath());
    const std::optional<QByteArray> bytes = files::readIfExists(location());
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

void NotificationCheckpoint::save() const
{
    files::writeAtomically(location(), encoded());
}

void NotificationCheckpoint::remove()
{
    files::removeFileIfExists(location(), FileError::Kind::Write);
}

void NotificationCheckpoint::setAside()
{
    files::renameIfExists(location(), location() + QStringLiteral(".damaged"));
}

}  // namespace veltrona
