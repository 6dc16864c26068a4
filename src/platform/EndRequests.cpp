#include "platform/EndRequests.h"

#include "platform/Errors.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace veltrona {

namespace {

constexpr int endSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes to; -1 while no object listens.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

// What each signal did before the listening object took it over, given back when it goes. A
// signal ignored then stays ignored: a program started with nohup keeps running when its terminal
// hangs up, and one started in the background of a script ignores the script's Ctrl+C.
struct sigaction previous[std::size(endSignals)];

bool ignoredBefore(size_t i)
{
    return !(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN;
}

extern "C" void onEndSignal(int signal)
{
    const int saved = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a request; dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

EndRequests::EndRequests(QObject* parent) : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw PosixError(errno);
    for (size_t i = 0; i < std::size(endSignals); ++i)
        ::sigaction(endSignals[i], nullptr, &previous[i]);
    readEnd = fds[0];
    writeEnd = fds[1];
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndRequests::readPipe);

    reclaimSignals();
}

void EndRequests::reclaimSignals()
{
    if (writeEnd < 0)
        return;
    struct sigaction handled {};
    handled.sa_handler = onEndSignal;
    sigemptyset(&handled.sa_mask);
    handled.sa_flags = SA_RESTART;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    for (size_t i = 0; i < std::size(endSignals); ++i)
        ::sigaction(endSignals[i], ignoredBefore(i) ? &ignored : &handled, nullptr);
}

EndRequests::~EndRequests()
{
    for (size_t i = 0; i < std::size(endSignals); ++i)
        ::sigaction(endSignals[i], &previous[i], nullptr);
    const int fd = writeEnd;
    writeEnd = -1;
    ::close(fd);
    delete notifier_;
    ::close(readEnd);
    readEnd = -1;
}

void EndRequests::readPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(readEnd, numbers, sizeof numbers);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT requested(numbers[i]);
    }
}

}  // namespace veltrona
