// The account a start-up measurement restores: a keyring item for one signed-in account and three
// full 50-row folder snapshots in `cacheHome` (the XDG cache folder the program will be given).
// The item goes to the keyring of the session bus this process runs on.
#pragma once

#include "auth/GoogleAuth.h"
#include "store/ConversationCache.h"

#include <QTimeZone>

#include <QCoroTask>

namespace veltrona::bench {

inline Conversation startupRow(const QString& folder, int i)
{
    Conversation c;
    c.id = folder + QString::number(i);
    c.subject = QStringLiteral("Objet %1 du dossier %2").arg(i).arg(folder);
    c.correspondent = QStringLiteral("Correspondant %1").arg(i);
    c.snippet = QStringLiteral("Quelques mots du message %1, assez pour remplir la ligne d’aperçu.").arg(i);
    c.date = QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-i * 3600);
    c.unread = i % 4 == 0;
    c.messageIDs = {c.id + "m"};
    c.recipientContacts = QList<RecipientContact>();
    return c;
}

inline QCoro::Task<bool> writeStartupAccount(QString cacheHome)
{
    const QString email = QStringLiteral("banc@exemple.fr");
    const QString key = ConversationCache::accountKey(email);
    const ConversationCache cache(cacheHome + "/app.veltrona.Veltrona");
    const std::pair<MailFolder, QString> folders[] = {
        {MailFolder::inbox, "i"}, {MailFolder::sent, "s"}, {MailFolder::archived, "a"}};
    for (const auto& [folder, prefix] : folders) {
        ConversationCache::Snapshot snapshot;
        snapshot.historyID = "1000";
        snapshot.logoDomainsResolved = true;
        for (int i = 0; i < ConversationCache::snapshotLimit; ++i)
            snapshot.conversations.append(startupRow(prefix, i));
        cache.saveSnapshot(snapshot, key, folder);
    }
    GoogleAuth::Account account{{QStringLiteral("1-banc.apps.googleusercontent.com"), std::nullopt}, "1//banc"};
    account.sendGranted = true;
    account.modifyGranted = true;
    account.profileGranted = true;
    account.cacheKey = key;
    account.email = email;
    co_await account.save();
    co_return true;
}

}  // namespace veltrona::bench
