// Stands in for a helper that misbehaves: VELTRONA_STUB says how ("exit:N", "crash", "hang").
#include <QByteArray>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

int main()
{
    const QByteArray behaviour = qgetenv("VELTRONA_STUB");
    if (behaviour.startsWith("exit:"))
        return behaviour.mid(5).toInt();
    if (behaviour == "crash")
        std::raise(SIGKILL);
    if (behaviour == "hang") {
        for (;;)
            ::pause();
    }
    return 0;
}
