#pragma once

// What an earlier run leaves behind for a launch to find: the account in the keyring and the
// inbox's snapshot in the cache.

#include "auth/GoogleAuth.h"
#include "model/JsonCoding.h"
#include "store/ConversationCache.h"
#include "support/GoogleSignInPages.h"

#include <QDateTime>

namespace veltrona::test {

// The account of `address` as a sign-in and the opening after it left it in the keyring.
inline QByteArray storedAccount(const QString& address)
{
    GoogleAuth::Account account{{QStringLiteral("7-x.apps.googleusercontent.com"), std::nullopt},
                                QString::fromLatin1(GoogleSignInPages::refreshToken)};
    account.sendGranted = true;
    account.modifyGranted = true;
    account.profileGranted = true;
    account.cacheKey = ConversationCache::accountKey(address);
    account.email = address;
    return json::serialize(account.toJson());
}

// The inbox's snapshot of one row, "t0", at `historyID`, and with `withOwner` whose it is.
inline void leaveEarlierRun(const ConversationCache& cache, const QString& address, const QString& historyID,
                            bool withOwner)
{
    ConversationCache::Snapshot snapshot;
    Conversation row;
    row.id = "t0";
    row.subject = "Ancien";
    row.correspondent = "Bob";
    row.snippet = "…";
    row.date = QDateTime::fromSecsSinceEpoch(1600000000);
    row.messageIDs = {"m0"};
    snapshot.conversations = {row};
    snapshot.historyID = historyID;
    snapshot.logoDomainsResolved = true;
    cache.saveSnapshot(snapshot, ConversationCache::accountKey(address), MailFolder::inbox);
    if (withOwner)
        cache.saveLastAccount(address);
}

}  // namespace veltrona::test
