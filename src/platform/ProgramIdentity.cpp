/*
 * Tells from the file name the kernel reports which of the two roles this process plays, and names
 * the Qt application. The path lookup feeds both the role lookup and the sibling's path; when it
 * comes back empty, so do they. No path is cached, so each call asks the kernel again.
 */
#include "platform/ProgramIdentity.h"

#include "platform/AppIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace veltrona::program {

QString executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink neither ends the text with a zero nor reports a cut, so a result that fills the
    // whole buffer may be truncated and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
    // A program whose file was replaced while it ran (an upgrade) keeps its name.
    static const QString deletedMark = QStringLiteral(" (deleted)");
    // "/usr/bin/veltrona (deleted)" becomes "/usr/bin/veltrona", unless a file really bears the
    // longer name.
    if (path.endsWith(deletedMark) && !QFileInfo::exists(path))
        path.chop(deletedMark.size());
    return path;
}

std::optional<QString> identifierForExecutableName(const QString& fileName)
{
    if (fileName == QLatin1String(helperExecutableName))
        return helperIdentifier();
    if (fileName == QLatin1String(applicationExecutableName))
        return applicationIdentifier();
    return std::nullopt;
}

std::optional<QString> runningIdentifier()
{
    const QString path = executablePath();
    if (path.isEmpty())
        return std::nullopt;
    return identifierForExecutableName(QFileInfo(path).fileName());
}

QString siblingExecutable(const QString& fileName)
{
    const QString path = executablePath();
    if (path.isEmpty())
        return {};
    return QFileInfo(path).absolutePath() + QLatin1Char('/') + fileName;
}

}  // namespace veltrona::program

#include <QCoreApplication>

namespace veltrona::program {

void applyApplicationNames()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(applicationIdentifier());
}

}  // namespace veltrona::program
