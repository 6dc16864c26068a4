#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace veltrona {

// The helper's progress through the inbox history: which account, from which history id the
// next check reads, and the messages already handled since that id. One small JSON file in the
// application-support folder; only the helper writes it, the window only removes it.
struct NotificationCheckpoint {
    QString account;
    QString cursor;
    QSet<QString> processed;

    static QString location();

    // The saved checkpoint, or none when there is no file. Throws FileError when it cannot be
    // read (a folder, a link loop, over files::storedFileLimit) and DecodingError when it is not a
    // checkpoint.
    static std::optional<NotificationCheckpoint> load();
    // Writes the whole record atomically into a private folder. Throws FileError.
    void save() const;
    // Deletes the file; a missing file is no error. Throws FileError.
    static void remove();
    // Moves a damaged file out of the way (to the same name with ".damaged" appended, replacing
    // an older one), so the next check can start afresh. Throws FileError.
    static void setAside();

    QByteArray encoded() const;
    static NotificationCheckpoint decode(const QByteArray& bytes);

    bool operator==(const NotificationCheckpoint&) const = default;
};

}  // namespace veltrona
