/*
 * Lets a process hold a bus name through which others find it and ask it to quit. claim exports
 * the object before taking the name, so whoever sees the name owned can already call Quit.
 * claimed_ records that both steps succeeded, for the destructor to undo. The static methods serve
 * the other side and need no instance.
 */
#include "platform/HelperPresence.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>

namespace veltrona {

namespace {
// Must equal the class info in the header, under which Quit is exported, or requestQuit's call
// would not match it.
constexpr char busInterface[] = "app.veltrona.Veltrona.notifications";
}

HelperPresence::HelperPresence(QString busName, QObject* parent) : QObject(parent), busName_(std::move(busName)) {}

HelperPresence::~HelperPresence()
{
    // Without a successful claim, the path may belong to another object in this process, which
    // unregistering would remove.
    if (!claimed_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(busName_);
    bus.unregisterObject(objectPath());
}

QString HelperPresence::objectPath()
{
    return QStringLiteral("/app/veltrona/Veltrona/notifications");
}

HelperPresence::Claim HelperPresence::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Claim::noBus;
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots))
        return Claim::taken;
    if (!bus.registerService(busName_)) {
        bus.unregisterObject(objectPath());
        return Claim::taken;
    }
    claimed_ = true;
    return Claim::claimed;
}

void HelperPresence::Quit()
{
    Q_EMIT quitRequested();
}

QCoro::Task<bool> HelperPresence::isRunning(QString busName, QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    QDBusMessage withName = call;
    withName << busName;
    QDBusPendingReply<bool> reply = bus.asyncCall(withName);
    co_await reply;
    // An error reply counts as not running.
    co_return reply.isValid() && reply.value();
}

void HelperPresence::requestQuit(QString busName, QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath(), QLatin1String(busInterface), QStringLiteral("Quit"));
    // Never start anything just to stop it, and never wait for the answer.
    call.setAutoStartService(false);
    bus.send(call);
}

}  // namespace veltrona
