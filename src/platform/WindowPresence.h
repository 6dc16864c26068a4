#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>

namespace veltrona {

// The window program runs once per home, so two windows never edit the same drafts. The first
// copy holds a lock in the application's data folder and, on the session bus, the application's
// name with the desktop's standard application interface; a later copy started on the same home
// asks it to bring its window to the front and ends. The background helper owns a name of its own.
class WindowPresence : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // `lockPath`: the home's lock file, created (0600, in a private folder) when missing; `busName`:
    // the name held on `bus`.
    WindowPresence(QString lockPath, QString busName, QDBusConnection bus = QDBusConnection::sessionBus(),
                   QObject* parent = nullptr);
    ~WindowPresence() override;

    // <application data folder>/window.lock
    static QString defaultLockPath();
    // The bus name as an object path: "app.veltrona.Veltrona" gives "/app/veltrona/Veltrona".
    static QString objectPath(const QString& busName);

    enum class Start {
        first,   // this process holds the home: it runs the window
        second,  // another copy holds it: this one should raise that copy's window and end
    };
    // Takes the home's lock and the bus name. The lock decides; where it cannot be made (a
    // read-only or full home), the name does; with neither, this process runs. A name held by a
    // copy on another home does not stop this one, which then runs without it. Once only.
    Start start();

    // Whether this process holds the bus name.
    bool holdsName() const { return nameHeld_; }

    // Asks the copy holding the name to bring its window to the front, waiting at most `timeout`
    // for its answer. Whether it answered.
    bool activateFirst(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

public Q_SLOTS:
    // org.freedesktop.Application: a launcher or a later copy wants the window in front.
    void Activate(const QVariantMap& platformData);

Q_SIGNALS:
    void activationRequested();

private:
    bool claimName();

    QString lockPath_;
    QString busName_;
    QDBusConnection bus_;
    int lockFd_ = -1;
    bool nameHeld_ = false;
    bool objectRegistered_ = false;
};

}  // namespace veltrona
