#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace veltrona::files {

// The user's caches folder with the application id appended ("~/.cache/app.veltrona.Veltrona").
// Only a location: nothing is created.
QString cachesFolder();
// The user's application-support folder with the application id appended
// ("~/.local/share/app.veltrona.Veltrona").
QString applicationSupportFolder();

// Creates `path` and any missing parents; folders created here get owner-only permissions
// (0700). Existing folders are left as they are. Throws FileError.
void ensurePrivateFolder(const QString& path);

enum class Durability {
    Synced,  // flushed to the disk before the rename: documents the user would miss
    Cached,  // left to the page cache: state that is cheap to lose (the quota ledger)
};

// Writes `bytes` to `path` atomically (temporary file in the same folder, then rename) with
// permissions 0600, creating the parent folder privately when missing. Throws FileError. The
// temporary file is named ".<name>.<process id>.veltrona-write-XXXXXX", so that one left by a
// process killed mid-write can be told from every other file.
void writeAtomically(const QString& path, const QByteArray& bytes, Durability durability = Durability::Synced);

// Removes, directly inside `folder`, the temporary files of writeAtomically whose process has
// ended (or that are older than a day, should the process id have been reused). Files of writes
// still running, and every file not named that way, stay. Failures are ignored: this is tidying.
void removeLeftovers(const QString& folder);

// The file's bytes, or no value when it does not exist. Throws FileError on other failures.
std::optional<QByteArray> readIfExists(const QString& path);

}  // namespace veltrona::files
