#pragma once

#include <QUrl>

#include <QByteArray>

#include <functional>
#include <optional>

// The two desktop services the core needs but cannot reach itself (they live in Qt Gui, which
// the core does not link): opening an address in the user's browser and bringing our window to
// the front. The application installs its own versions at start; tests pass theirs directly to
// the objects that use them.
namespace veltrona::desktop {

using UrlOpener = std::function<bool(const QUrl&)>;

// Opens `url` with the process's opener: by default the user's BROWSER when set, else
// `xdg-open`, started detached (no shell). Answers whether the opener accepted it.
bool openUrl(const QUrl& url);
void setUrlOpener(UrlOpener opener);

// The user's BROWSER variable as desktop URL openers read it: commands separated by ":", each run
// without a shell, "%s" replaced by the address or the address added as the last argument; the
// first command that starts wins. Absent when the variable is unset or empty.
std::optional<bool> openWithBrowserVariable(const QUrl& url, const QByteArray& variable);
std::optional<bool> openWithBrowserVariable(const QUrl& url);

// Shows a local folder in the desktop's file manager through the process's folder opener (by
// default `xdg-open`, started detached). Answers whether the opener accepted it. The user's
// BROWSER is for web addresses and is not asked.
bool openFolder(const QString& path);
void setFolderOpener(UrlOpener opener);

// Brings the application to the front; does nothing until the application installs a way.
void activateApplication();
void setApplicationActivator(std::function<void()> activator);

}  // namespace veltrona::desktop
