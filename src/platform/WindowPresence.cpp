#include "platform/WindowPresence.h"

#include "platform/Files.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace veltrona {

namespace {
constexpr char applicationInterface[] = "org.freedesktop.Application";
}

WindowPresence::WindowPresence(QString lockPath, QString busName, QDBusConnection bus, QObject* parent)
    : QObject(parent), lockPath_(std::move(lockPath)), busName_(std::move(busName)), bus_(std::move(bus))
{
}

WindowPresence::~WindowPresence()
{
    if (nameHeld_)
        bus_.unregisterService(busName_);
    if (objectRegistered_)
        bus_.unregisterObject(objectPath(busName_));
    // Closing the descriptor lets the lock go; the file stays for the next copy.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString WindowPresence::defaultLockPath()
{
    return files::applicationSupportFolder() + QStringLiteral("/window.lock");
}

QString WindowPresence::objectPath(const QString& busName)
{
    return QLatin1Char('/') + QString(busName).replace(QLatin1Char('.'), QLatin1Char('/'));
}

WindowPresence::Start WindowPresence::start()
{
    if (lockFd_ >= 0 || nameHeld_)
        return Start::first;
    const int fd = [this] {
        try {
            files::ensurePrivateFolder(QFileInfo(lockPath_).path());
        } catch (const std::exception&) {
            return -1;
        }
        // Never through a link planted in its place, and never inherited by the programs this
        // one starts: a browser left open would hold the home after the window has gone.
        return ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }();
    bool locked = false;
    if (fd >= 0) {
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            lockFd_ = fd;
            locked = true;
        } else {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Start::second;
        }
    }
    if (claimName() || locked)
        return Start::first;
    // No lock to go by: a name held by another copy means one already runs here.
    const bool taken = bus_.isConnected() && bus_.interface() && bus_.interface()->isServiceRegistered(busName_);
    return taken ? Start::second : Start::first;
}

bool WindowPresence::claimName()
{
    if (!bus_.isConnected())
        return false;
    if (!bus_.registerObject(objectPath(busName_), this, QDBusConnection::ExportAllSlots))
        return false;
    objectRegistered_ = true;
    // Neither queued behind the holder nor taking the name from it.
    nameHeld_ = bus_.registerService(busName_);
    if (!nameHeld_) {
        bus_.unregisterObject(objectPath(busName_));
        objectRegistered_ = false;
    }
    return nameHeld_;
}

bool WindowPresence::activateFirst(std::chrono::milliseconds timeout) const
{
    if (!bus_.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(busName_, objectPath(busName_),
                                                       QLatin1String(applicationInterface), QStringLiteral("Activate"));
    call << QVariantMap();
    // Only a copy that runs is asked; the bus starts nothing for this.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

void WindowPresence::Activate(const QVariantMap& platformData)
{
    Q_UNUSED(platformData);
    Q_EMIT activationRequested();
}

}  // namespace veltrona
