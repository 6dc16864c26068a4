#include "platform/UserSettings.h"

#include "platform/AppIdentity.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace veltrona {

namespace {

// Runs before QSettings reads the file: a file far larger than any settings the program writes
// would hold the window back for seconds and fill memory; it is set aside as damaged, and the
// settings start afresh.
QSettings::Format checkedFormat()
{
    const QString path = UserSettings::expectedFilePath();
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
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
