#pragma once

#include <QStringList>

namespace veltrona::session {

// Whether the window application can reach a graphical session: one of the platforms Qt would
// try (the "-platform" argument, QT_QPA_PLATFORM, or the session's default) has its display.
// Asked before the application object exists, which ends the process when none can start. An X11
// display must accept a connection (DISPLAY or "-display"); a Wayland one must have its socket
// listening (WAYLAND_DISPLAY, by default "wayland-0", in XDG_RUNTIME_DIR). Other platforms
// (offscreen, a frame buffer, ...) are taken as able to start.
bool displayReachable(const QStringList& arguments);

}  // namespace veltrona::session
