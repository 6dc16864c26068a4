// A stand-in for the desktop's settings portal on the test session bus: it answers Read for the
// colour scheme and the animation setting under the bus name given as the first argument, and
// announces a change for each "group key value" line read from standard input. It answers at
// once, after a delay in milliseconds, or never (a portal the bus is still starting, or a hung one).
//
//   fake_appearance_portal <bus name> <color-scheme: 0|1|2|none> <enable-animations: true|false|none>
//                          [answer: now|<ms>|never]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

namespace {

QVariant parse(const QString& key, const QString& text)
{
    if (text == QLatin1String("none"))
        return {};
    if (key == QLatin1String("enable-animations"))
        return QVariant(text == QLatin1String("true"));
    return QVariant::fromValue(text.toUInt());
}

QString id(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

class Settings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QHash<QString, QVariant> values;
    // Milliseconds before an answer; negative: never.
    int delayMs = 0;
    QList<QDBusMessage> unanswered;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (delayMs != 0) {
            setDelayedReply(true);
            const QDBusMessage call = message();
            if (delayMs < 0) {
                unanswered.append(call);
                return {};
            }
            QTimer::singleShot(delayMs, this, [this, call, group, key] {
                const QVariant value = values.value(id(group, key));
                QDBusConnection::sessionBus().send(
                    value.isValid()
                        ? call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value)))))
                        : call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                QStringLiteral("no such setting")));
            });
            return {};
        }
        const QVariant value = values.value(id(group, key));
        if (!value.isValid()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        // Version 1 of the portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5)
        return 2;
    Settings settings;
    if (args.size() == 5 && args[4] != QLatin1String("now"))
        settings.delayMs = args[4] == QLatin1String("never") ? -1 : args[4].toInt();
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    settings.values.insert(id(appearance, QStringLiteral("color-scheme")), parse(QStringLiteral("color-scheme"), args[2]));
    settings.values.insert(id(interface, QStringLiteral("enable-animations")),
                           parse(QStringLiteral("enable-animations"), args[3]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(args[1]))
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QStringList lines = QString::fromUtf8(buffer, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() != 3)
                continue;
            const QVariant value = parse(parts[1], parts[2]);
            settings.values.insert(id(parts[0], parts[1]), value);
            Q_EMIT settings.SettingChanged(parts[0], parts[1], QDBusVariant(value));
        }
    });
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}

#include "fake_appearance_portal.moc"
