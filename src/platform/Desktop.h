#pragma once

#include <QUrl>

#include <functional>

// The two desktop services the core needs but cannot reach itself (they live in Qt Gui, which
// the core does not link): opening an address in the user's browser and bringing our window to
// the front. The application installs its own versions at start; tests pass theirs directly to
// the objects that use them.
namespace veltrona::desktop {

using UrlOpener = std::function<bool(const QUrl&)>;

// Opens `url` with the process's opener: by default `xdg-open`, started detached (no shell).
// Answers whether the opener accepted it.
bool openUrl(const QUrl& url);
void setUrlOpener(UrlOpener opener);

// Brings the application to the front; does nothing until the application installs a way.
void activateApplication();
void setApplicationActivator(std::function<void()> activator);

}  // namespace veltrona::desktop
