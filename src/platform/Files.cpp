/*
 * Locates the application's folders and reads, writes, lists, renames and locks files with errors
 * reported as exceptions. Writes go to a temporary file that is then renamed into place, and the
 * cleanup recognises abandoned ones by the process id in their name. Reads check type and size on
 * the file's status first, then enforce the limit again while reading, since a file can grow.
 * Functions named for "if exists" treat a missing file as a normal result. Exclusive access rests
 * on a lock held by an open descriptor for the lifetime of an object.
 */
#include "platform/Files.h"

#include "platform/AppIdentity.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace veltrona::files {

namespace {
// The pattern in removeLeftovers spells this suffix out again, so the two must change together.
constexpr char temporarySuffix[] = ".veltrona-write-";
constexpr qint64 abandonedAfterSeconds = 24 * 60 * 60;

QString withApplicationId(QStandardPaths::StandardLocation location)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir::cleanPath(base + QLatin1Char('/') + applicationIdentifier());
}
}  // namespace

QString cachesFolder()
{
    return withApplicationId(QStandardPaths::GenericCacheLocation);
}

QString applicationSupportFolder()
{
    return withApplicationId(QStandardPaths::GenericDataLocation);
}

// Creates missing parents first: for /a/b/c with only /a present, the calls go up to /a, then make
// b and c. The root is its own parent, which ends the recursion. Folders that already exist keep
// their permissions.
void ensurePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        ensurePrivateFolder(parent);
    const QByteArray native = QFile::encodeName(clean);
    // Another process may have created the folder since the check above, so EEXIST is no failure
    // yet. The check below then tells a folder from a file of that name.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileError(FileError::Kind::CreateFolder, clean, errno);
    if (!QFileInfo(clean).isDir())
        throw FileError(FileError::Kind::CreateFolder, clean, ENOTDIR);
}

// The temporary file sits in the target's own folder because a rename is atomic only within one
// file system. Readers therefore find either the old content or the whole new one, and a failure
// before the rename leaves the old file untouched.
void writeAtomically(const QString& path, const QByteArray& bytes, Durability durability)
{
    const QFileInfo info(path);
    ensurePrivateFolder(info.absolutePath());
    // The name is cut so that the temporary name stays within the 255 bytes of a file name.
    QByteArray name = QFile::encodeName(info.fileName());
    // At most 1 + 200 + 1 + 10 digits of process id + 16 for the suffix + 6 random characters =
    // 234 bytes.
    name.truncate(200);
    QByteArray temporary = QFile::encodeName(info.absolutePath()) + "/." + name + '.' + QByteArray::number(::getpid())
                           + temporarySuffix + "XXXXXX";
    // mkstemp creates the file with owner-only permissions.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError(FileError::Kind::Write, path, errno);
    // The error is passed by value because close and unlink may overwrite errno. This always
    // throws, so nothing after a call to it runs.
    auto failWith = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw FileError(FileError::Kind::Write, path, error);
    };
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failWith(errno);
        }
        // A write may accept only part of the data; the loop continues with the rest.
        data += written;
        left -= written;
    }
    // Syncing comes before the rename, so that the final name does not point to content still
    // missing from the disk after a power cut.
    if (durability == Durability::Synced && ::fsync(fd) != 0)
        failWith(errno);
    // failWith is not used from here on: the descriptor is already given up, and closing its
    // number again could hit a file another thread has just opened.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileError(FileError::Kind::Write, path, error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileError(FileError::Kind::Write, path, error);
    }
}

// Deletes temporary files whose writer has ended, or which are a day old or more. A folder that
// cannot be opened is left alone without an error.
void removeLeftovers(const QString& folder)
{
    // ".<name>.<pid>.veltrona-write-" then the six characters mkstemp picks.
    static const QRegularExpression leftover(QStringLiteral("^\\..+\\.([1-9][0-9]{0,9})\\.veltrona-write-[A-Za-z0-9]{6}$"));
    const QByteArray native = QFile::encodeName(folder);
    DIR* directory = ::opendir(native.constData());
    if (!directory)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        // ".state.json.4242.veltrona-write-a1B2c3" matches and yields 4242.
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch())
            continue;
        struct stat status {};
        // Links are not followed, so a link with a matching name is not a regular file and is
        // kept.
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        // Signal 0 sends nothing and only tests whether the process exists; EPERM means it does,
        // under another user. The range check comes first because ten digits can exceed pid_t, and
        // the pattern rules out 0, which would address a process group.
        const bool running = pid <= std::numeric_limits<pid_t>::max()
                             && (static_cast<pid_t>(pid) == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        // Process ids are reused, so a running one proves little for an old file. With a live id,
        // a file two hours old stays and one of 25 hours (90,000 s) goes; with a dead id, age does
        // not matter.
        if (running && now - static_cast<qint64>(status.st_mtime) < abandonedAfterSeconds)
            continue;
        ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

std::optional<QByteArray> readIfExists(const QString& path, qint64 limit)
{
    // Without O_NONBLOCK, opening a fifo that has no writer would hang here, before the type check
    // could refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A file where a folder of the path should be: nothing is there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw FileError(FileError::Kind::Read, path, errno);
    }
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw FileError(FileError::Kind::Read, path, errno);
    // A folder or a device in place of a stored file is as unreadable as damaged bytes; a fifo
    // would block the reader for ever.
    if (!S_ISREG(status.st_mode))
        throw FileError(FileError::Kind::Read, path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    // Refused before a byte is read: a huge file would cost its size in memory and seconds.
    if (static_cast<qint64>(status.st_size) > limit)
        throw FileError(FileError::Kind::Read, path, EFBIG);
    // One byte of room past the size lets the end of the file show without growing the buffer.
    QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(status.st_size, limit) + 1), Qt::Uninitialized);
    qint64 total = 0;
    // For a stable file of 100 bytes under a limit of 1000, the buffer has 101: the first read
    // fills 100, the second has one byte of room, gets 0 and ends the loop.
    for (;;) {
        if (total == bytes.size()) {
            // The file may have grown since its size was read; one byte more than the limit
            // tells.
            if (total > limit)
                throw FileError(FileError::Kind::Read, path, EFBIG);
            // Since `total` is at most `limit` here, the new size is always larger than `total`.
            // That matters because a read with no room returns 0 and would pass for the end of the
            // file. From 101 bytes with a limit of 10,000 it grows to 4197.
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit + 1, std::max<qint64>(total * 2, total + 4096))));
        }
        const ssize_t got = ::read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(FileError::Kind::Read, path, errno);
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > limit)
        throw FileError(FileError::Kind::Read, path, EFBIG);
    bytes.truncate(static_cast<qsizetype>(total));
    return bytes;
}

QStringList entryNames(const QString& folder)
{
    DIR* opened = ::opendir(QFile::encodeName(folder).constData());
    if (!opened)
        throw FileError(FileError::Kind::Read, folder, errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> owned(opened, &::closedir);
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(opened);
        if (!entry) {
            if (errno != 0)
                throw FileError(FileError::Kind::Read, folder, errno);
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.push_back(name);
    }
    return names;
}

// Looks at the entry itself, so a link with a missing target exists. Any failure to look, such as
// a forbidden folder, answers false.
bool entryExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

std::optional<FileVersion> versionIfExists(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw FileError(FileError::Kind::Read, path, errno);
    }
    // A file replaced by writeAtomically differs from its predecessor in inode even when size and
    // time agree. The time is in nanoseconds: 5 s and 20 ns give 5,000,000,020.
    return FileVersion{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                       static_cast<qint64>(info.st_size),
                       static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The caller chooses `kind`, so that the error names the operation the removal was part of.
void removeFileIfExists(const QString& path, FileError::Kind kind)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw FileError(kind, path, errno);
}

// An existing file at `to` is replaced.
void renameIfExists(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && errno != ENOENT)
        throw FileError(FileError::Kind::Write, from, errno);
}

// Unlike ensurePrivateFolder, this fails when the folder already exists or its parent is missing,
// so success means the folder is new.
void createPrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0)
        throw FileError(FileError::Kind::CreateFolder, path, errno);
    // The umask can only narrow 0700; this makes it exactly that.
    ::chmod(native.constData(), 0700);
}

// Failures are not reported: what cannot be removed stays.
void removeFolderTree(const QString& path)
{
    QDir(path).removeRecursively();
}

QString temporaryFolder()
{
    const QString reported = QDir::tempPath();  // empty when the folder does not exist
    if (reported.isEmpty())
        throw FileError(FileError::Kind::CreateFolder, QDir::tempPath(), ENOENT);
    return QDir::cleanPath(QFileInfo(reported).absoluteFilePath());
}

// Links are resolved first, and a missing file is an error here, unlike in readIfExists.
// `chunkSize` must be above zero, as a read of no bytes counts as the end. Errors name the path as
// given, not the resolved one.
QByteArray readRegularFile(const QString& path, qint64 limit, qint64 chunkSize, const std::function<void()>& afterChunk)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        throw FileError(FileError::Kind::Read, path, ENOENT);
    struct stat status {};
    if (::stat(QFile::encodeName(resolved).constData(), &status) != 0)
        throw FileError(FileError::Kind::Read, path, errno);
    if (!S_ISREG(status.st_mode))
        throw FileError(FileError::Kind::Read, path);
    if (static_cast<qint64>(status.st_size) > limit)
        throw FileTooLarge();

    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileError::Kind::Read, path, file.errorString());
    QByteArray data;
    data.reserve(static_cast<qsizetype>(std::min<qint64>(status.st_size, limit)));
    QByteArray chunk(static_cast<qsizetype>(chunkSize), Qt::Uninitialized);
    qint64 total = 0;
    // With a limit of 10 and chunks of 4, the loop asks for 4, 4, then 3. Getting 2 makes exactly
    // 10, and one more read finds the end; getting 3 is over the limit and throws.
    for (;;) {
        // One byte past the limit catches a file that grew since its size was read.
        const qint64 wanted = std::min(chunkSize, limit - total + 1);
        const qint64 got = file.read(chunk.data(), wanted);
        if (got < 0)
            throw FileError(FileError::Kind::Read, path, file.errorString());
        if (got == 0)
            break;
        // Runs after each read that brought data, before that data is kept. An exception from it
        // abandons the read, and `file` closes itself.
        if (afterChunk)
            afterChunk();
        if (got > limit - total)
            throw FileTooLarge();
        data.append(chunk.constData(), static_cast<qsizetype>(got));
        total += got;
    }
    return data;
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

QStringList installedDataFolders()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The folder beside the program comes last, after the standard ones. Its path is known only
    // once an application object exists.
    if (QCoreApplication::instance())
        folders.append(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share")));
    return folders;
}

// Waits until the lock is free, for as long as that takes. The lock belongs to this opening of the
// file, so two objects on one path exclude each other even within one process.
ExclusiveLock::ExclusiveLock(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A symbolic link in the lock's place is replaced, never followed: opening through it would
    // create or lock whatever file it names. (A few tries, should the link come back meanwhile.)
    for (int attempt = 0;; ++attempt) {
        fd_ = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0)
            break;
        const int error = errno;
        struct stat status {};
        // ELOOP can also come from links in the folders above, so lstat confirms that the last
        // component is the link. Up to three links are removed; a fourth failure throws.
        if (error != ELOOP || attempt == 3 || ::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            throw FileError(FileError::Kind::Lock, path, error);
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw FileError(FileError::Kind::Lock, path, errno);
    }
    int result;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (result != 0) {
        const int error = errno;
        ::close(fd_);
        throw FileError(FileError::Kind::Lock, path, error);
    }
}

// Closing the descriptor releases the lock. The file stays, because deleting it would let a
// newcomer lock a new file while a waiter still holds the old one.
ExclusiveLock::~ExclusiveLock()
{
    ::close(fd_);
}

}  // namespace veltrona::files
