/*
 * Posts notifications over D-Bus and turns the service's signals back into the application's own
 * identifiers. A post first asks what the service can do, then sends the notification and records
 * the id from the reply. That id map is the shared state: clicks are looked up in it, isShown
 * searches it, and a close signal removes the entry. Both waits in a post can outlast the object,
 * so its members are used again only after a check that it still exists.
 */
#include "platform/DesktopNotifications.h"

#include "platform/AppIdentity.h"

#include "platform/Errors.h"

#include <QCoroDBusPendingReply>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace veltrona {

namespace {
constexpr char interfaceName[] = "org.freedesktop.Notifications";
}

QString NotificationError::description() const
{
    QString text = QStringLiteral("Le service de notifications a refusé la notification.");
    if (!detail_.isEmpty())
        text += QLatin1Char(' ') + detail_;
    return text;
}

NotificationCenter::NotificationCenter(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    // These connections are made by name, so the slot signatures must match the argument types of
    // the D-Bus signals; the compiler does not check them.
    bus_.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                 QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                 QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

// One pass over the input, so the "&" of an entity just written is not escaped again: "a < b & c"
// becomes "a &lt; b &amp; c".
QString NotificationCenter::escapeMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// The strings are taken by value because they must survive in the coroutine while the bus answers.
QCoro::Task<void> NotificationCenter::post(QString identifier, QString title, QString body)
{
    if (!bus_.isConnected())
        throw NotificationError(bus_.lastError().message());
    // Services that read markup in bodies say so; the others show the text as it comes. When the
    // question goes unanswered, escaping is the safe side.
    const QDBusMessage question = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                                 QLatin1String(interfaceName), QStringLiteral("GetCapabilities"));
    // The center may go while the bus answers: then the post ends as cancelled.
    const QPointer<NotificationCenter> self(this);
    QDBusPendingReply<QStringList> capabilities = bus_.asyncCall(question);
    co_await capabilities;
    if (!self)
        throw CancellationError();
    const bool readsMarkup = capabilities.isError() || capabilities.value().contains(QStringLiteral("body-markup"));

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), applicationIdentifier());
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
    // Actions come in pairs of key and label; the key "default" stands for a click on the
    // notification itself.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Veltrona")};
    // Argument order and exact integer types form the D-Bus signature, hence the casts. The 0 asks
    // for a new notification instead of replacing one, and -1 leaves the display time to the
    // service.
    call << QStringLiteral("Veltrona") << uint(0) << QString() << title << (readsMarkup ? escapeMarkup(body) : body) << actions << hints << int(-1);
    QDBusPendingReply<uint> reply = bus_.asyncCall(call);
    co_await reply;
    if (!self)
        throw CancellationError();
    if (reply.isError())
        throw NotificationError(reply.error().message());
    // Posting twice under one identifier gives two ids, and isShown stays true until both are
    // closed.
    shown_.insert(reply.value(), identifier);
}

bool NotificationCenter::isShown(const QString& identifier) const
{
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) {
        if (it.value() == identifier)
            return true;
    }
    return false;
}

void NotificationCenter::onActionInvoked(uint id, const QString& action)
{
    Q_UNUSED(action);
    // Every answer to one of ours opens the application; other programs' notifications are not
    // our business.
    const auto it = shown_.constFind(id);
    if (it != shown_.cend())
        Q_EMIT activated(it.value());
}

// However the notification ended, it is forgotten. Ids of other programs are not in the map, so
// removing them changes nothing.
void NotificationCenter::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    shown_.remove(id);
}

}  // namespace veltrona
