#include "platform/Files.h"

#include "platform/AppIdentity.h"
#include "platform/Errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace veltrona::files {

namespace {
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

void ensurePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        ensurePrivateFolder(parent);
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileError(FileError::Kind::CreateFolder, clean, QString::fromLocal8Bit(std::strerror(errno)));
    if (!QFileInfo(clean).isDir())
        throw FileError(FileError::Kind::CreateFolder, clean);
}

void writeAtomically(const QString& path, const QByteArray& bytes, Durability durability)
{
    const QFileInfo info(path);
    ensurePrivateFolder(info.absolutePath());
    // The name is cut so that the temporary name stays within the 255 bytes of a file name.
    QByteArray name = QFile::encodeName(info.fileName());
    name.truncate(200);
    QByteArray temporary = QFile::encodeName(info.absolutePath()) + "/." + name + '.' + QByteArray::number(::getpid())
                           + temporarySuffix + "XXXXXX";
    // mkstemp creates the file with owner-only permissions.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError(FileError::Kind::Write, path, QString::fromLocal8Bit(std::strerror(errno)));
    auto failWith = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw FileError(FileError::Kind::Write, path, QString::fromLocal8Bit(std::strerror(error)));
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
        data += written;
        left -= written;
    }
    if (durability == Durability::Synced && ::fsync(fd) != 0)
        failWith(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileError(FileError::Kind::Write, path, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (::rename(temporary.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileError(FileError::Kind::Write, path, QString::fromLocal8Bit(std::strerror(error)));
    }
}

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
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch())
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        const bool running = pid <= std::numeric_limits<pid_t>::max()
                             && (static_cast<pid_t>(pid) == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (running && now - static_cast<qint64>(status.st_mtime) < abandonedAfterSeconds)
            continue;
        ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

std::optional<QByteArray> readIfExists(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileError::Kind::Read, path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(FileError::Kind::Read, path, file.errorString());
    return bytes;
}

}  // namespace veltrona::files
