#pragma once

#include <QFuture>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <thread>

namespace veltrona::session {

struct DisplayProbeConnection;

// Whether the window application can reach a graphical session: one of the platforms Qt would
// try (the "-platform" argument, QT_QPA_PLATFORM, or the session's default) has its display.
// Asked before the application object exists, which ends the process when none can start. An X11
// display must accept a connection (DISPLAY or "-display"); a Wayland one must have its socket
// listening (WAYLAND_DISPLAY, by default "wayland-0", in XDG_RUNTIME_DIR). Other platforms
// (offscreen, a frame buffer, ...) are taken as able to start.
//
// The X11 connection that gave the answer stays open until the probe goes, which is once the
// application object holds its own: an X server whose last client leaves resets itself, and the
// application's connection would then wait for the reset (about 100 ms on Xvfb).
class DisplayProbe {
public:
    explicit DisplayProbe(const QStringList& arguments);
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    bool reachable() const { return reachable_; }

private:
    bool reachable_ = false;
    DisplayProbeConnection* connection_ = nullptr;
};

// Reads the desktop's font configuration on a thread of its own while the application object
// connects to the display: the first text the window lays out would otherwise parse every
// configuration file on the window's thread. Done once it goes.
class FontConfigurationReadAhead {
public:
    FontConfigurationReadAhead();
    ~FontConfigurationReadAhead();
    FontConfigurationReadAhead(const FontConfigurationReadAhead&) = delete;
    FontConfigurationReadAhead& operator=(const FontConfigurationReadAhead&) = delete;

private:
    std::thread reader_;
};

// Has the pool fault in the pages of a window's new frame buffer and touch each once: the first
// paint would otherwise take them one by one on the window's thread, several milliseconds for a
// full window (more on a virtual machine, where the first access to each page of a new mapping
// costs the hypervisor's work too). The pool only reads the buffer, so what is drawn meanwhile
// stays. The buffer must stay mapped until `stop` has returned or the object is gone; `stop`
// waits for one step at most (64 pages), and a system that cannot do any of it leaves the pages to
// the paint.
class FrameBufferWarmUp {
public:
    FrameBufferWarmUp(const void* data, std::size_t bytes);
    ~FrameBufferWarmUp();
    FrameBufferWarmUp(const FrameBufferWarmUp&) = delete;
    FrameBufferWarmUp& operator=(const FrameBufferWarmUp&) = delete;

    void stop();

private:
    std::atomic<bool> stopped_{false};
    QFuture<void> work_;
};

}  // namespace veltrona::session
