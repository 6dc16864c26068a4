#pragma once

#include <QObject>

class QSocketNotifier;

namespace veltrona {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the thread that made this object, so that the
// process can end the way its own quit command ends it. The handler only writes the signal's
// number to a pipe (nothing else is safe in a handler); the event loop reads it. A signal that was
// ignored when the object was made stays ignored. One object at a time; the signals' earlier
// actions come back when it goes.
class EndRequests final : public QObject {
    Q_OBJECT

public:
    explicit EndRequests(QObject* parent = nullptr);
    ~EndRequests() override;

    // Puts the handlers back (and the ignored signals back to ignored) while an object listens.
    // Code that starts a large library in this process (the web engine resets these signals to
    // their default action when it starts) calls this afterwards.
    static void reclaimSignals();

Q_SIGNALS:
    void requested(int signal);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace veltrona
