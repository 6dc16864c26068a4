// The display check made before the application object exists: on an X server of its own, the
// connection that answered stays open while the probe lives, so that the server does not reset
// (dropping what its clients made) between the check and the application's own connection.
#include "platform/GraphicalSession.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

using namespace veltrona;

namespace {

// An Xvfb with no client: it resets whenever its last client leaves, as a display server does.
class BareXServer {
public:
    BareXServer()
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        server_.start();
        if (!server_.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(20000))
            number += server_.readAllStandardOutput();
        if (number.contains('\n'))
            name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~BareXServer()
    {
        server_.terminate();
        if (!server_.waitForFinished(5000))
            server_.kill();
        server_.waitForFinished(5000);
    }

    QString name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A connection to `display`; one made while the server resets is closed by it, so it is made again.
Connection connectTo(const QString& display)
{
    for (int attempt = 0;; ++attempt) {
        Connection connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), &xcb_disconnect);
        if (xcb_connection_has_error(connection.get()) == 0) {
            // A round trip: the server has taken the client in, not only the socket.
            std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
            if (xcb_connection_has_error(connection.get()) == 0)
                return connection;
        }
        if (attempt == 100)
            return connection;
        QThread::msleep(20);
    }
}

// The atom named `name`, made when `create`; XCB_ATOM_NONE when it does not exist.
xcb_atom_t atom(xcb_connection_t* connection, const char* name, bool create)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, create ? 0 : 1, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

}  // namespace

TEST(DisplayProbe, KeepsTheXServerFromResettingWhileItLives)
{
    struct Case {
        const char* name;
        bool probeHeld;
        bool atomSurvives;
    };
    const char* const mark = "VELTRONA_DISPLAY_PROBE_MARK";
    for (const Case c : {Case{"probe held", true, true}, Case{"probe gone", false, false}}) {
        SCOPED_TRACE(c.name);
        BareXServer server;
        ASSERT_FALSE(server.name().isEmpty());
        std::optional<session::DisplayProbe> probe(
            std::in_place, QStringList{"veltrona", "-platform", "xcb", "-display", server.name()});
        ASSERT_TRUE(probe->reachable());
        if (!c.probeHeld)
            probe.reset();

        // A client that makes an atom and leaves; a reset would drop the atom with it.
        {
            const Connection maker = connectTo(server.name());
            ASSERT_EQ(xcb_connection_has_error(maker.get()), 0);
            ASSERT_NE(atom(maker.get(), mark, true), xcb_atom_t(XCB_ATOM_NONE));
        }
        const Connection reader = connectTo(server.name());
        ASSERT_EQ(xcb_connection_has_error(reader.get()), 0);
        EXPECT_EQ(atom(reader.get(), mark, false) != XCB_ATOM_NONE, c.atomSurvives);
    }
}

TEST(DisplayProbe, AnXDisplayThatRefusesIsUnreachable)
{
    const session::DisplayProbe probe(QStringList{"veltrona", "-platform", "xcb", "-display", ":4099"});
    EXPECT_FALSE(probe.reachable());
}

// The first paint may draw while the pool still faults the frame buffer in: what is in the buffer
// stays, whether it was written before, during or after. A buffer gone before the pool gets to it
// changes nothing either.
TEST(FrameBuffer, WarmingItUpKeepsWhatItHolds)
{
    constexpr std::size_t bytes = 3 * 1024 * 1024 + 123;  // a window's frame, not page-aligned
    void* mapped = mmap(nullptr, bytes + 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* frame = static_cast<unsigned char*>(mapped) + 16;  // starts inside a page
    for (std::size_t i = 0; i < bytes; i += 97)
        frame[i] = static_cast<unsigned char>(i / 97);
    {
        session::FrameBufferWarmUp warmUp(frame, bytes);
        // Drawn meanwhile, as a paint would.
        for (std::size_t i = 1; i < bytes; i += 4099)
            if (i % 97 != 0)
                __atomic_store_n(&frame[i], 0xab, __ATOMIC_RELAXED);
    }
    for (std::size_t i = 0; i < bytes; i += 97)
        ASSERT_EQ(frame[i], static_cast<unsigned char>(i / 97)) << i;
    for (std::size_t i = 1; i < bytes; i += 4099) {
        if (i % 97 != 0) {
            ASSERT_EQ(frame[i], 0xab) << i;
        }
    }

    // Stopped while the pool may still be at work, or before it starts: once stop returns, the
    // buffer can go (a use after that would crash here).
    for (int round = 0; round < 20; ++round) {
        session::FrameBufferWarmUp warmUp(frame, bytes);
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        warmUp.stop();
        if (round == 19) {
            ASSERT_EQ(munmap(mapped, bytes + 4096), 0);
        }
    }
    // Nothing to do: harmless.
    session::FrameBufferWarmUp none(nullptr, bytes);
    none.stop();
}
