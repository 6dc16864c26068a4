#include "store/Drafts.h"

#include "platform/Files.h"

namespace veltrona {

DraftStore::DraftStore(QString account, QString root) : account_(std::move(account)), root_(std::move(root)) {}

QString DraftStore::defaultRoot()
{
    return files::applicationSupportFolder() + QStringLiteral("/Drafts");
}

void DraftStore::flushAll() {}

void DraftStore::remove(const QUuid&) {}

}  // namespace veltrona
