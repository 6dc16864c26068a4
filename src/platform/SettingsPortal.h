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
    // What a read brought back: the value unwrapped, or none when the portal has no such setting,
    // when there is no portal on the bus, or when nothing answered in time (`timedOut`: a portal
    // still starting or hung, which says nothing about the desktop's setting).
    struct Answer {
        std::optional<QVariant> value;
        bool timedOut = false;
    };
    // Asks for the value of `key` in `group` without waiting: the bus may first have to start the
    // portal. `answered` runs later on this object's thread; never once `context` is gone.
    void read(const QString& group, const QString& key, QObject* context,
              std::function<void(const Answer&)> answered) const;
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
