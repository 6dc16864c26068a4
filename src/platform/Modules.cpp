#include "platform/Modules.h"

#include "platform/ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <map>
#include <memory>
#include <mutex>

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
    // Loaded modules stay: their code may be running in objects anywhere in the process. The
    // loaders themselves go at exit; with the hint below that never unmaps the code.
    // Pool threads load modules too (the network module for the first request, the keyring's with
    // its first call); the loader itself is safe to use from several threads at once.
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<QPluginLoader>> loaders;
    QPluginLoader* loader = nullptr;
    {
        const std::lock_guard lock(mutex);
        std::unique_ptr<QPluginLoader>& entry = loaders[fileName];
        if (!entry) {
            // Only our own folder, never a search path: nothing from the environment picks the code.
            entry = std::make_unique<QPluginLoader>(folder() + u'/' + fileName);
            entry->setLoadHints(QLibrary::PreventUnloadHint);
        }
        loader = entry.get();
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
