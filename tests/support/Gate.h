#pragma once

#include <QObject>

#include <QCoroSignal>
#include <QCoroTask>

namespace veltrona::test {

// Holds the store's tasks at one point until the test lets them go on.
class Gate final : public QObject {
    Q_OBJECT
public:
    bool open = true;
    int waiting = 0;
    void close() { open = false; }
    void release()
    {
        open = true;
        Q_EMIT opened();
    }
    QCoro::Task<void> pass()
    {
        if (open)
            co_return;
        ++waiting;
        co_await qCoro(this, &Gate::opened);
        --waiting;
    }
Q_SIGNALS:
    void opened();
};

}  // namespace veltrona::test
