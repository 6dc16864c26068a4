#pragma once

#include "model/MailRecords.h"
#include "model/RecipientContact.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace veltrona {

// The per-account caches: one JSON snapshot per folder and the address book, under
// <directory>/<account key>/. Folders are created owner-only, files replaced atomically.
class ConversationCache {
public:
    // What a folder looked like after its last synchronisation: its first rows and cursors.
    struct Snapshot {
        QList<Conversation> conversations;  // at most 50, newest first
        QString historyID;
        std::optional<QString> nextPageToken;
        bool rebasePagination = false;
        std::optional<bool> logoDomainsResolved;

        QByteArray encode() const;
        // Throws DecodingError when the JSON does not decode as a snapshot.
        static Snapshot decode(const QByteArray& bytes);
        // Undecodable files, an empty history id, more than 50 rows or a repeated id give none.
        static std::optional<Snapshot> accept(const QByteArray& bytes);
    };

    static constexpr int snapshotLimit = 50;

    // The caches folder under the fixed application id; the same in the window process and in the
    // background helper. Only a location: writers create it (owner-only).
    static QString directory();

    // 64 lower-case hexadecimal digits: SHA-256 of the fully lower-cased address (nothing trimmed).
    static QString accountKey(const QString& email);

    explicit ConversationCache(QString cacheDirectory = directory()) : cacheDirectory_(std::move(cacheDirectory)) {}
    const QString& cacheDirectory() const { return cacheDirectory_; }

    QString file(const QString& key, MailFolder folder) const;
    QString recipientsFile(const QString& key) const;

    // Writes the whole address book. Throws FileError.
    void saveRecipients(const QList<RecipientContact>& contacts, const QString& key) const;
    // Writes one folder's snapshot. Throws FileError.
    void saveSnapshot(const Snapshot& snapshot, const QString& key, MailFolder folder) const;

    // What an opening finds on disk for one account. Missing, unreadable or rejected files give
    // nothing; nothing is reported.
    struct Restored {
        QList<RecipientContact> recipients;
        std::optional<Snapshot> inbox;
        std::optional<Snapshot> sent;
        std::optional<Snapshot> archived;
    };
    Restored restore(const QString& key) const;

    // The address of the account last opened, kept beside the accounts' folders. The account
    // itself lives in the keyring; while the keyring will not give it (locked, refused), this tells
    // whose snapshots are on screen. Nothing secret: the folders already hold that mail.
    QString lastAccountFile() const;
    // Writes it unless it already says `email`. Throws FileError.
    void saveLastAccount(const QString& email) const;
    // None when missing or unreadable.
    std::optional<QString> lastAccount() const;
    // After a sign-out. Throws FileError.
    void forgetLastAccount() const;

private:
    QString cacheDirectory_;
};

}  // namespace veltrona
