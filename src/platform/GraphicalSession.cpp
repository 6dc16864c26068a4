#include "platform/GraphicalSession.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace veltrona::session {

namespace {

// The value following `option` among the arguments, when given.
QString argumentAfter(const QStringList& arguments, const QString& option)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == option || arguments[i] == QLatin1Char('-') + option)
            return arguments[i + 1];
    return {};
}

// The platforms Qt tries, in order, as its own start-up chooses them.
QStringList platformCandidates(const QStringList& arguments)
{
    QString names = argumentAfter(arguments, QStringLiteral("-platform"));
    if (names.isEmpty())
        names = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    if (names.isEmpty()) {
        names = QStringLiteral("xcb");
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP").toLower() + ':' + qgetenv("XDG_SESSION_DESKTOP").toLower();
        if (session == "wayland" && !desktops.contains("gnome"))
            names = QStringLiteral("wayland;xcb");
    }
    QStringList candidates;
    for (const QString& name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        candidates.push_back(name.section(QLatin1Char(':'), 0, 0).trimmed());
    return candidates;
}

// The open connection when the X11 display accepts one, otherwise null.
xcb_connection_t* connectX11(const QStringList& arguments)
{
    const QByteArray name = argumentAfter(arguments, QStringLiteral("-display")).toLocal8Bit();
    // The full handshake, authorisation included, as the platform plugin will do it.
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (connection && xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

bool waylandReachable()
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        name = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reachable = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return reachable;
}

// Whether a display is reachable; an X11 connection that proved it is handed to `keep`.
bool probe(const QStringList& arguments, xcb_connection_t** keep)
{
    for (const QString& platform : platformCandidates(arguments)) {
        if (platform == QLatin1String("xcb")) {
            if (xcb_connection_t* connection = connectX11(arguments)) {
                *keep = connection;
                return true;
            }
        } else if (platform.startsWith(QLatin1String("wayland"))) {
            if (waylandReachable())
                return true;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

struct DisplayProbeConnection {
    xcb_connection_t* x11 = nullptr;
};

DisplayProbe::DisplayProbe(const QStringList& arguments) : connection_(new DisplayProbeConnection)
{
    reachable_ = probe(arguments, &connection_->x11);
}

DisplayProbe::~DisplayProbe()
{
    if (connection_->x11)
        xcb_disconnect(connection_->x11);
    delete connection_;
}

FontConfigurationReadAhead::FontConfigurationReadAhead() : reader_([] { FcInit(); }) {}

FontConfigurationReadAhead::~FontConfigurationReadAhead()
{
    reader_.join();
}

FrameBufferWarmUp::FrameBufferWarmUp(const void* data, std::size_t bytes)
{
    if (!data || bytes == 0)
        return;
    work_ = QtConcurrent::run([first = static_cast<const unsigned char*>(data), bytes, stopped = &stopped_] {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Small steps, so that a stop never waits long. The object waits for the work to end
        // before it goes: the flag is there for as long as the work reads it.
        const std::size_t step = 64 * page;
        const auto start = reinterpret_cast<std::uintptr_t>(first);
        const std::uintptr_t end = start + bytes;
        for (std::uintptr_t chunk = start & ~(page - 1); chunk < end; chunk += step) {
            if (stopped->load(std::memory_order_relaxed))
                return;
            const std::uintptr_t chunkEnd = std::min(end, chunk + step);
#ifdef MADV_POPULATE_WRITE
            // Maps the pages writable without changing what they hold; a kernel without the call
            // (before Linux 5.14) leaves that to the reads below and the paint.
            madvise(reinterpret_cast<void*>(chunk), chunkEnd - chunk, MADV_POPULATE_WRITE);
#endif
            // One read per page, from the buffer's first byte on.
            for (std::uintptr_t at = std::max(chunk, start); at < chunkEnd; at = (at & ~(page - 1)) + page)
                (void)__atomic_load_n(reinterpret_cast<const unsigned char*>(at), __ATOMIC_RELAXED);
        }
    });
}

FrameBufferWarmUp::~FrameBufferWarmUp()
{
    stop();
}

void FrameBufferWarmUp::stop()
{
    stopped_.store(true, std::memory_order_relaxed);
    // Not started yet: the wait runs it here, and it ends at once.
    work_.waitForFinished();
}

}  // namespace veltrona::session
