#include "store/ConversationCache.h"

#include "platform/Files.h"

#include <QCryptographicHash>

namespace veltrona {

QString ConversationCache::directory()
{
    return files::cachesFolder();
}

QString ConversationCache::accountKey(const QString& email)
{
    const QByteArray digest = QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

}  // namespace veltrona
