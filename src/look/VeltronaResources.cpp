/*
 * Registers the compiled-in resources and builds the paths that name them. Each path function
 * calls ensureLoaded first, so a path obtained here can be opened at once, with no set-up order
 * for callers to keep. The path functions do not check that the file exists; demoPreview does when
 * it loads one.
 */
#include "look/VeltronaResources.h"

#include <QDirIterator>
#include <QHash>

#include <mutex>

// Outside any namespace: the resource initialiser is declared globally.
static void initVeltronaResources()
{
    Q_INIT_RESOURCE(veltrona);
}

namespace veltrona::VeltronaResources {

void ensureLoaded()
{
    // The resources live in a static library, whose automatic registration the linker may drop.
    static std::once_flag once;
    std::call_once(once, [] { initVeltronaResources(); });
}

QString iconPath(const QString& baseName)
{
    ensureLoaded();
    return QStringLiteral(":/Icons/") + baseName + QStringLiteral(".svg");
}

QString welcomeMotionPath()
{
    ensureLoaded();
    return QStringLiteral(":/Icons/welcome-motion.json");
}

QString demoPreviewPath(const QString& baseName)
{
    ensureLoaded();
    return QStringLiteral(":/DemoPreviews/") + baseName + QStringLiteral(".png");
}

QString applicationIconPath()
{
    ensureLoaded();
    return QStringLiteral(":/app.veltrona.Veltrona.svg");
}

QStringList allPaths()
{
    ensureLoaded();
    QStringList paths;
    for (const QString& root : {QStringLiteral(":/Icons"), QStringLiteral(":/DemoPreviews")}) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
    }
    // This icon lies outside both folders walked above, so it is added by hand. Sorting then makes
    // the order independent of the walk.
    paths.append(applicationIconPath());
    paths.sort();
    return paths;
}

}  // namespace veltrona::VeltronaResources

namespace veltrona {

QImage demoPreview(const QString& name)
{
    // Kept until the program ends and not locked, so calls must not overlap between threads.
    // Returned images share their pixels with the stored one until someone changes them.
    static QHash<QString, QImage> loaded;
    const auto found = loaded.constFind(name);
    if (found != loaded.constEnd())
        return *found;
    const QString path = VeltronaResources::demoPreviewPath(name);
    QImage image(path);
    if (image.isNull())
        qFatal("missing or unreadable preview image: %s", qPrintable(path));
    loaded.insert(name, image);
    return image;
}

}  // namespace veltrona
