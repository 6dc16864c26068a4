#pragma once

#include "platform/Concurrent.h"

#include <QCoroTask>

#include <chrono>

namespace veltrona::test {

// Holds the store's tasks at one point until the test lets them go on.
class Gate {
public:
    bool open = true;
    int waiting = 0;
    void close() { open = false; }
    void release() { open = true; }
    QCoro::Task<void> pass()
    {
        if (open)
            co_return;
        ++waiting;
        while (!open)
            co_await sleepFor(std::chrono::milliseconds(2));
        --waiting;
    }
};

}  // namespace veltrona::test
