#pragma once

#include "platform/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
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

// The largest stored file (snapshot, address book, draft, checkpoint, ledger, settings) that is
// read: far above what the program writes; a larger one is treated as damaged.
inline constexpr qint64 storedFileLimit = 64LL * 1024 * 1024;

// The bytes of the regular file at `path` (a link is followed), or no value when nothing is there.
// Throws FileError(Read) with the errno on other failures: EISDIR for a folder, EINVAL for
// another kind of entry, EFBIG when it holds more than `limit` bytes (refused before reading).
std::optional<QByteArray> readIfExists(const QString& path, qint64 limit = storedFileLimit);

// The entry names of a folder ("." and ".." left out), in the order the system lists them.
// Throws FileError.
QStringList entryNames(const QString& folder);

// Whether anything (a link included, without following it) stands at `path`.
bool entryExists(const QString& path);

// What tells one version of a file from another without reading it. Every atomic write makes a
// new file (a new inode), which another process's write cannot share while this one exists.
struct FileVersion {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The version of the entry at `path` (a link is not followed), or no value when nothing is there
// (also when a file stands where one of its folders should be).
// Throws FileError(Read) with the errno on other failures.
std::optional<FileVersion> versionIfExists(const QString& path);

// Removes one file; a file that is already gone is no error. Throws FileError(kind).
void removeFileIfExists(const QString& path, FileError::Kind kind);

// Renames a file; a file that is already gone is no error. Throws FileError(Write).
void renameIfExists(const QString& from, const QString& to);

// Creates `path` as a new folder with exactly owner-only permissions; fails when it exists.
// Throws FileError(CreateFolder).
void createPrivateFolder(const QString& path);

// Removes a folder and everything in it; failures are ignored.
void removeFolderTree(const QString& path);

// The system's temporary folder as an absolute clean path. Throws FileError when it is missing.
QString temporaryFolder();

// More bytes than a read allows.
class FileTooLarge final : public std::exception {
public:
    const char* what() const noexcept override { return "file too large"; }
};

// The bytes of the regular file at `path` (a symbolic link is followed), read in chunks of
// `chunkSize`; `afterChunk` runs after each (it may throw to stop, for a cancellation). Throws
// FileTooLarge when the file holds more than `limit` bytes, before reading or as it grows, and
// FileError(Read) when it is not a regular file or cannot be read.
QByteArray readRegularFile(const QString& path, qint64 limit, qint64 chunkSize,
                           const std::function<void()>& afterChunk = {});

// Whether `path` names a file (after links) that is not a folder.
bool isFile(const QString& path);

// Where installed data files are looked up: the XDG data folders, then <prefix>/share beside the
// running program.
QStringList installedDataFolders();

// Holds an exclusive advisory lock on `path` (created 0600 when missing, a symbolic link in its
// place replaced by the file) for its lifetime, shared with other processes. Throws FileError(Lock) naming the file, with the errno, when it cannot be
// opened or locked.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const QString& path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace veltrona::files
