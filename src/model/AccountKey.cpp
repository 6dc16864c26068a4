/*
 * Hashes the lower-cased UTF-8 address, so spellings differing only in case share one key.
 */
#include "model/AccountKey.h"

#include <QCryptographicHash>

namespace veltrona {

QString accountKey(const QString& email)
{
    const QByteArray digest = QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

}  // namespace veltrona
