/*
 * Polls a condition while running the calling thread's event loop in short turns; an already true
 * condition succeeds even with a timeout of zero.
 */
#include "support/Async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace veltrona::test {

bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace veltrona::test
