#include "platform/SettingsPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace veltrona {

namespace {

constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char portalInterface[] = "org.freedesktop.portal.Settings";
// The portal answers at once when it runs; a missing one answers at once too. The bound only
// guards the start against a hung bus.
constexpr int portalTimeoutMs = 300;

// The portal's Read wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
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

std::optional<QVariant> SettingsPortal::read(const QString& group, const QString& key) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service_, QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(portalInterface), QStringLiteral("Read"));
    call << group << key;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

void SettingsPortal::watch()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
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
