#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace veltrona {

// The freedesktop settings portal on the session bus: reads one setting (colour scheme,
// animations) and announces its changes. Without a bus or a portal every read is absent.
class SettingsPortal : public QObject {
    Q_OBJECT

public:
    static constexpr char defaultService[] = "org.freedesktop.portal.Desktop";

    explicit SettingsPortal(QString service = QString::fromLatin1(defaultService), QObject* parent = nullptr);

    const QString& service() const { return service_; }
    // Reads from and watches another service from now on (tests use a stand-in of their own).
    void setService(const QString& service);

    bool busConnected() const;
    // Asks for the value of `key` in `group` without waiting: the bus may first have to start the
    // portal. `answered` runs later on this object's thread, with the value unwrapped, or with none
    // when the portal answers with an error or not at all; never once `context` is gone.
    void read(const QString& group, const QString& key, QObject* context,
              std::function<void(std::optional<QVariant>)> answered) const;
    // Starts (or moves) the watch of the service's changes; announced through `settingChanged`.
    void watch();

Q_SIGNALS:
    void settingChanged(const QString& group, const QString& key, const QVariant& value);

private Q_SLOTS:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QString service_;
    QString watchedService_;
};

}  // namespace veltrona
