#include "platform/Files.h"

#include "platform/AppIdentity.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    ensurePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(FileError::Kind::Write, path, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw FileError(FileError::Kind::Write, path, file.errorString());
    }
    if (!file.commit())
        throw FileError(FileError::Kind::Write, path, file.errorString());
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
