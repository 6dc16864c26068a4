#include "platform/Desktop.h"

#include <QProcess>

#include <mutex>

namespace veltrona::desktop {

namespace {

struct Hooks {
    std::mutex mutex;
    UrlOpener opener;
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

bool openUrl(const QUrl& url)
{
    UrlOpener opener;
    {
        std::lock_guard lock(hooks().mutex);
        opener = hooks().opener;
    }
    return opener ? opener(url) : openWithXdgOpen(url);
}

void setUrlOpener(UrlOpener opener)
{
    std::lock_guard lock(hooks().mutex);
    hooks().opener = std::move(opener);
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
