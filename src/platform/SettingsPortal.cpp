/*
 * Talks to the settings portal over the session bus without blocking. A read sends one
 * asynchronous call and turns its reply, error or silence into an Answer; the portal's
 * SettingChanged signal is passed on as settingChanged. Both paths strip the bus's variant
 * wrapping, so receivers get the plain value. Changing the service redirects the next read, but
 * the subscription stays with the old service until watch() is called again.
 */
#include "platform/SettingsPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace veltrona {

namespace {

constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char portalInterface[] = "org.freedesktop.portal.Settings";
// A portal that the bus has to start may take seconds; its late answer is still followed.
constexpr int portalTimeoutMs = 25000;

// The portal's Read wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    // Peels one layer per pass: a variant holding a variant holding 1 takes two passes and yields
    // 1, while a value that is no QDBusVariant comes back untouched.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

SettingsPortal::SettingsPortal(QString service, QObject* parent) : QObject(parent), service_(std::move(service)) {}

void SettingsPortal::setService(const QString& service)
{
    service_ = service;
}

bool SettingsPortal::busConnected() const
{
    return QDBusConnection::sessionBus().isConnected();
}

void SettingsPortal::read(const QString& group, const QString& key, QObject* context,
                          std::function<void(const Answer&)> answered) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service_, QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(portalInterface), QStringLiteral("Read"));
    call << group << key;
    // The watcher is a child of `context`, which is also the receiver below: when `context` is
    // destroyed the watcher goes too and `answered` is not called.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, portalTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answered = std::move(answered)] {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         Answer answer;
                         // Any other error, or a reply without arguments, leaves both fields at
                         // their defaults, which is how a missing setting differs from `timedOut`.
                         if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                             answer.value = unwrap(reply.arguments().constFirst());
                         else
                             answer.timedOut = reply.type() == QDBusMessage::ErrorMessage
                                               && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                                                   || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
                         answered(answer);
                     });
}

void SettingsPortal::watch()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Uses the remembered name, as service_ may have changed since; without this step, changes of
    // the earlier service would keep arriving as well.
    if (!watchedService_.isEmpty()) {
        bus.disconnect(watchedService_, QString::fromLatin1(portalPath), QString::fromLatin1(portalInterface),
                       QStringLiteral("SettingChanged"), this,
                       SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
    watchedService_ = service_;
    bus.connect(service_, QString::fromLatin1(portalPath), QString::fromLatin1(portalInterface),
                QStringLiteral("SettingChanged"), this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

void SettingsPortal::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    Q_EMIT settingChanged(group, key, unwrap(value.variant()));
}

}  // namespace veltrona
