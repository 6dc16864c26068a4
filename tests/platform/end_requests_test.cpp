// The end signals as requests to end: a signal the program was started with ignored (nohup
// ignores SIGHUP, a script's background job SIGINT) stays ignored, also after the web engine has
// reset the signals and the program has taken them back, and after the listener is gone.
#include "platform/EndRequests.h"
#include "support/Async.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

using namespace veltrona;

namespace {

constexpr int endSignals[] = {SIGTERM, SIGINT, SIGHUP};

void setAction(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

bool isIgnored(int signal)
{
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

bool isDefault(int signal)
{
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}

}  // namespace

TEST(EndRequests, ASignalIgnoredAtStartStaysIgnored)
{
    for (const int ignored : endSignals) {
        SCOPED_TRACE(::strsignal(ignored));
        for (const int signal : endSignals)
            setAction(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        {
            EndRequests requests;
            QList<int> received;
            QObject::connect(&requests, &EndRequests::requested, [&received](int signal) { received.push_back(signal); });
            for (const int signal : endSignals)
                ::raise(signal);
            // What the web engine does as it starts, then what the program does after it.
            for (const int signal : endSignals)
                setAction(signal, SIG_DFL);
            EndRequests::reclaimSignals();
            EXPECT_TRUE(isIgnored(ignored));
            for (const int signal : endSignals)
                ::raise(signal);
            // Every byte is in the pipe already: one read gives them all.
            ASSERT_TRUE(test::spinUntil([&] { return received.size() >= 4; }));
            QList<int> expected;
            for (int round = 0; round < 2; ++round)
                for (const int signal : endSignals)
                    if (signal != ignored)
                        expected.push_back(signal);
            EXPECT_EQ(received, expected);
        }
        // The earlier actions are back.
        for (const int signal : endSignals)
            EXPECT_TRUE(signal == ignored ? isIgnored(signal) : isDefault(signal)) << ::strsignal(signal);
    }
    for (const int signal : endSignals)
        setAction(signal, SIG_DFL);
}
