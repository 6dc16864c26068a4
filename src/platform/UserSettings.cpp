#include "platform/UserSettings.h"

#include "platform/AppIdentity.h"
#include "platform/Files.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace veltrona {

namespace {

// A symbolic link in the file's place is never followed (QSettings would read and write whatever
// it names, creating a missing target): it goes, and the file written next replaces it.
void removeLink(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode))
        ::unlink(native.constData());
}

// Runs before QSettings reads the file: a file far larger than any settings the program writes
// would hold the window back for seconds and fill memory; it is set aside as damaged, and the
// settings start afresh.
QSettings::Format checkedFormat()
{
    const QString path = UserSettings::expectedFilePath();
    removeLink(path);
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && static_cast<qint64>(status.st_size) > files::storedFileLimit) {
        try {
            files::renameIfExists(path, path + QStringLiteral(".damaged"));
        } catch (const FileError&) {
            // Left in place: QSettings reads it as it would any other file.
        }
    }
    return QSettings::NativeFormat;
}

}  // namespace

UserSettings::UserSettings() : QSettings(checkedFormat(), QSettings::UserScope, applicationIdentifier()) {}

UserSettings::~UserSettings()
{
    // QSettings writes what is pending when it goes, after this.
    removeLink(fileName());
}

void UserSettings::sync()
{
    removeLink(fileName());
    QSettings::sync();
}

bool UserSettings::event(QEvent* event)
{
    // The write QSettings asks for itself after a change.
    if (event->type() == QEvent::UpdateRequest)
        removeLink(fileName());
    return QSettings::event(event);
}

QString UserSettings::filePath()
{
    return UserSettings().fileName();
}

QString UserSettings::expectedFilePath()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
                           + applicationIdentifier() + QStringLiteral(".conf"));
}

}  // namespace veltrona
