#include "platform/Modules.h"

#include "platform/ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPluginLoader>

#include <unistd.h>

#ifndef VELTRONA_MODULE_FOLDER
#error "VELTRONA_MODULE_FOLDER is set by the build"
#endif

namespace veltrona::modules {

QString folder()
{
    const QString program = program::executablePath();
    if (program.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(program).absolutePath() + u'/' + QStringLiteral(VELTRONA_MODULE_FOLDER));
}

QObject* load(const QString& fileName, QString* error)
{
    // Loaded modules stay: their code may be running in objects anywhere in the process.
    static QHash<QString, QPluginLoader*> loaders;
    QPluginLoader*& loader = loaders[fileName];
    if (!loader) {
        // Only our own folder, never a search path: nothing from the environment picks the code.
        loader = new QPluginLoader(folder() + u'/' + fileName);
        loader->setLoadHints(QLibrary::PreventUnloadHint);
    }
    QObject* root = loader->instance();
    if (!root && error)
        *error = loader->errorString();
    return root;
}

}  // namespace veltrona::modules

namespace veltrona::system {

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

}  // namespace veltrona::system
