/*
 * Hands addresses and folders to the desktop and brings the application forward, through
 * replaceable process-wide hooks. A call copies its hook under the mutex and runs the copy after
 * releasing it. Without a hook, web addresses go through the BROWSER commands or else xdg-open,
 * folders go straight to xdg-open, and activation does nothing.
 */
#include "platform/Desktop.h"

#include <QProcess>

#include <mutex>

namespace veltrona::desktop {

namespace {

struct Hooks {
    std::mutex mutex;
    UrlOpener opener;
    UrlOpener folderOpener;
    std::function<void()> activator;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

bool openWithXdgOpen(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

}  // namespace

// Nothing returned means there is no preference, and openUrl goes on to xdg-open. False means the
// variable is set but no command started, and openUrl stops there.
std::optional<bool> openWithBrowserVariable(const QUrl& url, const QByteArray& variable)
{
    if (variable.trimmed().isEmpty())
        return std::nullopt;
    if (!url.isValid())
        return false;
    const QString address = url.toString(QUrl::FullyEncoded);
    // "viewer --tab %s:other" gives two candidates: viewer with "--tab" and the address, then
    // other with the address appended. The address goes in after both splits, so its own colon
    // cannot cut a command in two.
    for (const QString& command : QString::fromLocal8Bit(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QStringList arguments = QProcess::splitCommand(command);
        if (arguments.isEmpty())
            continue;
        bool placed = false;
        for (QString& argument : arguments) {
            if (argument.contains(QLatin1String("%s"))) {
                argument.replace(QLatin1String("%s"), address);
                placed = true;
            }
        }
        if (!placed)
            arguments.append(address);
        const QString program = arguments.takeFirst();
        if (QProcess::startDetached(program, arguments))
            return true;
    }
    return false;
}

std::optional<bool> openWithBrowserVariable(const QUrl& url)
{
    return openWithBrowserVariable(url, qgetenv("BROWSER"));
}

bool openUrl(const QUrl& url)
{
    // The mutex is not recursive, so an opener that calls setUrlOpener would deadlock if it ran
    // under the lock.
    UrlOpener opener;
    {
        std::lock_guard lock(hooks().mutex);
        opener = hooks().opener;
    }
    if (opener)
        return opener(url);
    if (const std::optional<bool> opened = openWithBrowserVariable(url))
        return *opened;
    return openWithXdgOpen(url);
}

void setUrlOpener(UrlOpener opener)
{
    std::lock_guard lock(hooks().mutex);
    hooks().opener = std::move(opener);
}

bool openFolder(const QString& path)
{
    UrlOpener opener;
    {
        std::lock_guard lock(hooks().mutex);
        opener = hooks().folderOpener;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (opener)
        return opener(url);
    return openWithXdgOpen(url);
}

void setFolderOpener(UrlOpener opener)
{
    std::lock_guard lock(hooks().mutex);
    hooks().folderOpener = std::move(opener);
}

void activateApplication()
{
    std::function<void()> activator;
    {
        std::lock_guard lock(hooks().mutex);
        activator = hooks().activator;
    }
    if (activator)
        activator();
}

void setApplicationActivator(std::function<void()> activator)
{
    std::lock_guard lock(hooks().mutex);
    hooks().activator = std::move(activator);
}

}  // namespace veltrona::desktop
