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

// Writes `bytes` to `path` atomically (temporary file then rename) with permissions 0600,
// creating the parent folder privately when missing. Throws FileError.
void writeAtomically(const QString& path, const QByteArray& bytes);

// The file's bytes, or no value when it does not exist. Throws FileError on other failures.
std::optional<QByteArray> readIfExists(const QString& path);

}  // namespace veltrona::files
