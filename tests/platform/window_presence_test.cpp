// One window program per home: the home's lock decides, the bus name carries the request to come
// to the front.
#include "background/PrivateBus.h"
#include "platform/WindowPresence.h"
#include "support/Async.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

const QString name = QStringLiteral("app.veltrona.Veltrona");

// A connection of its own to the test's bus, as a second process has.
struct OtherConnection {
    QString id = QStringLiteral("other-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection connection;
    explicit OtherConnection(const PrivateBus& bus) : connection(QDBusConnection::connectToBus(bus.address(), id)) {}
    ~OtherConnection() { QDBusConnection::disconnectFromBus(id); }
};

}  // namespace

TEST(WindowPresence, TheFirstCopyOnAHomeHoldsItAndALaterOneRaisesIt)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isConnected());
    QTemporaryDir home;
    const QString lock = home.filePath("data/app.veltrona.Veltrona/window.lock");

    auto first = std::make_unique<WindowPresence>(lock, name, bus.connection());
    ASSERT_EQ(first->start(), WindowPresence::Start::first);
    EXPECT_TRUE(first->holdsName());
    EXPECT_TRUE(bus.connection().interface()->isServiceRegistered(name).value());
    // The lock is private, in a private folder.
    EXPECT_EQ(QFileInfo(lock).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(lock).path()).permissions() & (QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
    int activations = 0;
    QObject::connect(first.get(), &WindowPresence::activationRequested, [&] { ++activations; });

    OtherConnection other(bus);
    WindowPresence second(lock, name, other.connection);
    EXPECT_EQ(second.start(), WindowPresence::Start::second);
    EXPECT_FALSE(second.holdsName());
    // The call blocks its caller; the first answers from this thread's event loop.
    QFuture<bool> answered = QtConcurrent::run([&] { return second.activateFirst(); });
    ASSERT_TRUE(spinUntil([&] { return answered.isFinished(); }, 20000));
    EXPECT_TRUE(answered.result());
    EXPECT_EQ(activations, 1);

    // A copy on another home runs, without the name the first holds.
    QTemporaryDir otherHome;
    WindowPresence elsewhere(otherHome.filePath("window.lock"), name, other.connection);
    EXPECT_EQ(elsewhere.start(), WindowPresence::Start::first);
    EXPECT_FALSE(elsewhere.holdsName());

    // Once the first has gone, the home and the name are free again.
    first.reset();
    WindowPresence next(lock, name, other.connection);
    EXPECT_EQ(next.start(), WindowPresence::Start::first);
    EXPECT_TRUE(next.holdsName());
}

// Where no lock can be made, the bus name decides; a link in the lock's place is never followed.
TEST(WindowPresence, WithoutALockTheNameDecides)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isConnected());
    QTemporaryDir home;
    // A file where the lock's folder should be: nothing can be made there.
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unusable = home.filePath("blocked/window.lock");
    // A link to a missing file in the lock's place.
    const QString linked = home.filePath("linked.lock");
    ASSERT_TRUE(QFile::link(home.filePath("planted"), linked));

    for (const QString& lock : {unusable, linked}) {
        SCOPED_TRACE(lock.toStdString());
        {
            WindowPresence alone(lock, name, bus.connection());
            EXPECT_EQ(alone.start(), WindowPresence::Start::first);
            EXPECT_TRUE(alone.holdsName());
            OtherConnection other(bus);
            WindowPresence later(lock, name, other.connection);
            EXPECT_EQ(later.start(), WindowPresence::Start::second);
        }
        // Without a bus either, the program runs.
        WindowPresence offline(lock, name, QDBusConnection(QStringLiteral("no-such-connection")));
        EXPECT_EQ(offline.start(), WindowPresence::Start::first);
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath("planted")));
}

TEST(WindowPresence, ObjectPathFollowsTheName)
{
    EXPECT_EQ(WindowPresence::objectPath("app.veltrona.Veltrona"), "/app/veltrona/Veltrona");
}
