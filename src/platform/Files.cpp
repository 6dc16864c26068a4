#include "platform/Files.h"

#include "platform/AppIdentity.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrona::files {

namespace {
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
    QByteArray temporary = QFile::encodeName(info.absoluteFilePath()) + ".XXXXXX";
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
