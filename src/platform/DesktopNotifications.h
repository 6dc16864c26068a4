#pragma once

#include "platform/Errors.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace veltrona {

// The notification service refused or never answered a request.
class NotificationError final : public Error {
public:
    explicit NotificationError(QString detail) : detail_(std::move(detail)) {}
    const QString& detail() const { return detail_; }
    QString description() const override;

private:
    QString detail_;
};

// Desktop notifications through the freedesktop notification service on the session bus. The
// service keeps no list of what a program posted and asks no permission, so this object
// remembers what it posted until the service reports it closed.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.freedesktop.Notifications";
    static constexpr char objectPath[] = "/org/freedesktop/Notifications";

    explicit NotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Shows a notification at once, with the default sound, opening the application when
    // clicked. `identifier` is ours; `title` is plain text; `body` is escaped here when the service
    // interprets markup in bodies. Throws NotificationError.
    QCoro::Task<void> post(QString identifier, QString title, QString body);
    // Whether a notification this object posted under `identifier` is still shown.
    bool isShown(const QString& identifier) const;

    // The body as markup-reading services must receive it to show it literally.
    static QString escapeMarkup(const QString& text);

Q_SIGNALS:
    // The user clicked a notification this object posted.
    void activated(const QString& identifier);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    QHash<uint, QString> shown_;  // service id -> our identifier
};

}  // namespace veltrona
