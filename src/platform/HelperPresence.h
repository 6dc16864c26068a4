#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace veltrona {

// The background helper's presence on the session bus: it owns a well-known name (its
// identifier) while it runs, which is how the window finds it and asks it to quit.
class HelperPresence : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.veltrona.Veltrona.notifications")

public:
    explicit HelperPresence(QString busName, QObject* parent = nullptr);
    ~HelperPresence() override;

    enum class Claim { claimed, taken, noBus };
    // Exports the quit method and takes the name, unless another process owns it already.
    Claim claim();

    static QString objectPath();

    // Whether some process owns `busName` on `bus` (false without a bus).
    static QCoro::Task<bool> isRunning(QString busName, QDBusConnection bus = QDBusConnection::sessionBus());
    // Asks the owner of `busName`, if any, to quit; does not wait for it to happen.
    static void requestQuit(QString busName, QDBusConnection bus = QDBusConnection::sessionBus());

public Q_SLOTS:
    void Quit();

Q_SIGNALS:
    void quitRequested();

private:
    QString busName_;
    bool claimed_ = false;
};

}  // namespace veltrona
