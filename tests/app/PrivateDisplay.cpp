/*
 * Starts an Xvfb server as a child process and keeps one Xlib connection to it, over which the
 * tests read the screen and send input. The constructor learns the display number from the
 * server's output, then connects; if either step fails the connection stays null and the object
 * remains usable but closed. The X queries then give empty results and the input calls do nothing,
 * so a test checks isOpen() first. The program under test joins the same server through name().
 * The two free functions at the end need no such object: one compares images, the other sends a
 * key over a short-lived connection of its own.
 */
#include "app/PrivateDisplay.h"

#include <QCoreApplication>
#include <functional>
#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

namespace veltrona::test {

namespace {

// The display is also used by benchmarks, which have no test support library.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // 0, and once more after the last sleep.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // QProcess takes in its output and notices its exit through events, so waiting without
        // this call could miss both.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace

struct PrivateDisplay::Private {
    QProcess server;
    QString name;
    // Null until the server accepts a connection, and again after kill().
    Display* display = nullptr;
};

PrivateDisplay::PrivateDisplay() : d(std::make_unique<Private>())
{
    // Xvfb writes the display number it chose to the descriptor given (its standard output).
    d->server.setProgram(QStringLiteral("Xvfb"));
    // With -displayfd the server picks a free number itself, so several displays can run side by
    // side without agreeing on numbers beforehand.
    d->server.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    // Standard output must carry the number alone; the server's messages go to standard error and
    // stay out of the parsing.
    d->server.setProcessChannelMode(QProcess::SeparateChannels);
    d->server.start();
    if (!d->server.waitForStarted(10000))
        return;
    QByteArray number;
    // The number can arrive in pieces, and the newline marks it complete: "1" followed by "02\n"
    // is display 102, not display 1. A server that exits early ends the wait at once.
    spinUntil([&] {
        number += d->server.readAllStandardOutput();
        return number.contains('\n') || d->server.state() != QProcess::Running;
    }, 20000);
    if (!number.contains('\n'))
        return;
    // "102\n" becomes ":102", the form XOpenDisplay and the DISPLAY variable take.
    d->name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // A refused connection is tried again for up to ten seconds. On failure the name stays set
    // while isOpen() is false.
    spinUntil([&] {
        d->display = XOpenDisplay(d->name.toLocal8Bit().constData());
        return d->display != nullptr;
    }, 10000);
}

// The connection is closed while the server still runs. The server then gets a polite request to
// end and five seconds for it, before it is killed. After kill() both parts are skipped.
PrivateDisplay::~PrivateDisplay()
{
    if (d->display)
        XCloseDisplay(d->display);
    if (d->server.state() == QProcess::Running) {
        d->server.terminate();
        if (!d->server.waitForFinished(5000))
            d->server.kill();
        d->server.waitForFinished(5000);
    }
}

void PrivateDisplay::kill()
{
    // The test's own connection has to go first: Xlib ends the whole process when it finds its
    // server gone, and here only the other clients should feel the loss.
    if (d->display)
        XCloseDisplay(d->display);
    d->display = nullptr;
    d->server.kill();
    d->server.waitForFinished(5000);
}

bool PrivateDisplay::isOpen() const
{
    return d->display != nullptr;
}

QString PrivateDisplay::name() const
{
    return d->name;
}

QStringList PrivateDisplay::windowTitles() const
{
    QStringList titles;
    if (!d->display)
        return titles;
    // Only the direct children of the root window are looked at, which is where top-level windows
    // sit when no window manager wraps them in frames.
    Window root = DefaultRootWindow(d->display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d->display, root, &root, &parent, &children, &count))
        return titles;
    const Atom netName = XInternAtom(d->display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d->display, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count; ++i) {
        // IsViewable leaves out windows that were created but are not mapped.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d->display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts units of 32 bits, so 1024 reads at most 4096 bytes of title. The
        // window's UTF-8 name is the only one asked for; a window without it adds nothing to the
        // list.
        if (XGetWindowProperty(d->display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success && data) {
            titles.append(QString::fromUtf8(reinterpret_cast<const char*>(data), int(items)));
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return titles;
}

bool PrivateDisplay::waitForWindow(const QString& titlePart, int timeoutMs) const
{
    // The titles are read afresh on each round, and a case-sensitive part of one is enough. On a
    // closed display this waits out the timeout and gives false.
    return spinUntil([&] {
        for (const QString& title : windowTitles())
            if (title.contains(titlePart))
                return true;
        return false;
    }, timeoutMs);
}

QImage PrivateDisplay::grab(const QRect& area) const
{
    if (!d->display)
        return {};
    const Window root = DefaultRootWindow(d->display);
    XWindowAttributes attributes;
    XGetWindowAttributes(d->display, root, &attributes);
    // XGetImage refuses an area reaching outside the root window, so the request is cut to the
    // screen. On 1280x1024, an area of 200x100 at (1200, 1000) becomes 80x24.
    const QRect rect = area.isNull() ? QRect(0, 0, attributes.width, attributes.height)
                                     : area.intersected(QRect(0, 0, attributes.width, attributes.height));
    XImage* image = XGetImage(d->display, root, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage copy(rect.width(), rect.height(), QImage::Format_RGB32);
    // The usual layout is copied a whole pixel at a time; XGetPixel below copes with other depths
    // and byte orders, but needs a call per pixel.
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        for (int y = 0; y < rect.height(); ++y) {
            const auto* from = reinterpret_cast<const quint32*>(image->data + qsizetype(y) * image->bytes_per_line);
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
            // Format_RGB32 expects the top byte to be ff, which the server does not promise:
            // 0x001040c0 is stored as 0xff1040c0.
            for (int x = 0; x < rect.width(); ++x)
                line[x] = from[x] | 0xff000000u;
        }
    } else {
        for (int y = 0; y < rect.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < rect.width(); ++x)
                line[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
        }
    }
    XDestroyImage(image);
    return copy;
}

void PrivateDisplay::cover(unsigned long rgb) const
{
    if (!d->display)
        return;
    const Window root = DefaultRootWindow(d->display);
    XWindowAttributes screen;
    XGetWindowAttributes(d->display, root, &screen);
    XSetWindowAttributes attributes;
    // override_redirect maps the window without asking a window manager. The server paints the
    // background pixel itself, so nothing has to be drawn here, and on this 24-bit screen the
    // colour is the pixel value.
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;
    const Window window = XCreateWindow(d->display, root, 0, 0, unsigned(screen.width), unsigned(screen.height), 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                        &attributes);
    XMapRaised(d->display, window);
    // The server has handled the mapping when this returns. The window stays until the connection
    // closes.
    XSync(d->display, False);
}

// The returned call holds the raw connection, so it must run before kill() and before this object
// is destroyed. On a closed display it is an empty call, which callers can run without a check.
std::function<void()> PrivateDisplay::takeFocusAway() const
{
    if (!d->display)
        return [] {};
    Window previous = 0;
    int revert = 0;
    XGetInputFocus(d->display, &previous, &revert);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    const Window window = XCreateWindow(d->display, DefaultRootWindow(d->display), 0, 0, 8, 8, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    // The server rejects focus for a window that is not viewable, so mapping comes before
    // XSetInputFocus.
    XMapRaised(d->display, window);
    XSync(d->display, False);
    XSetInputFocus(d->display, window, RevertToPointerRoot, CurrentTime);
    XSync(d->display, False);
    return [display = d->display, previous, window] {
        XSetInputFocus(display, previous, RevertToPointerRoot, CurrentTime);
        XDestroyWindow(display, window);
        XSync(display, False);
    };
}

void PrivateDisplay::key(unsigned long keysym, bool control) const
{
    if (!d->display)
        return;
    const KeyCode code = XKeysymToKeycode(d->display, keysym);
    const KeyCode controlCode = XKeysymToKeycode(d->display, XK_Control_L);
    // Control goes down before the key and up after it, so that the server sees it held for the
    // whole press.
    if (control)
        XTestFakeKeyEvent(d->display, controlCode, True, CurrentTime);
    XTestFakeKeyEvent(d->display, code, True, CurrentTime);
    XTestFakeKeyEvent(d->display, code, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(d->display, controlCode, False, CurrentTime);
    // Xlib buffers requests; without the flush the key could wait there until some later call. It
    // does not wait for the program to react.
    XFlush(d->display);
}

void PrivateDisplay::type(const QString& text) const
{
    for (const QChar c : text) {
        unsigned long keysym = 0;
        switch (c.unicode()) {
        case '.':
            keysym = XK_period;
            break;
        case '-':
            keysym = XK_minus;
            break;
        case '/':
            keysym = XK_slash;
            break;
        default:
            keysym = c.toLatin1();  // letters and digits share their keysym with their code
        }
        key(keysym);
    }
}

double differingShare(const QImage& a, const QImage& b)
{
    // Two null images have equal sizes, so the null test is what keeps the division below from
    // being by zero.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    // One common format makes the comparison about colour, not about how each image stores it. 25
    // unequal pixels in two 10x10 images give 0.25.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            differing += p[column] != q[column];
    }
    return double(differing) / double(qint64(x.width()) * x.height());
}

bool pressServerKey(unsigned long keysym)
{
    // A null name means the display in the DISPLAY variable.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // Code 0 means that no key of the server's keyboard map gives this keysym; nothing is sent and
    // the result is false.
    if (code != 0) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }
    XCloseDisplay(display);
    return code != 0;
}

}  // namespace veltrona::test
