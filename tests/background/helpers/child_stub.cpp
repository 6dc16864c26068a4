// Stands in for a helper that misbehaves. VELTRONA_STUB says how: "exit:N", "crash" or "hang"
// for every command, or "word=how,word=how" per command word (others exit with 0). When
// VELTRONA_STUB_LOG names a file, each run appends its command word to it.
#include <QByteArray>
#include <QList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    const QByteArray setting = qgetenv("VELTRONA_STUB");
    const QByteArray word = argc >= 3 ? QByteArray(argv[2]) : QByteArray();
    QByteArray behaviour = setting.contains('=') ? QByteArray() : setting;
    for (const QByteArray& pair : setting.split(',')) {
        const int equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == word)
            behaviour = pair.mid(equals + 1);
    }
    const QByteArray logPath = qgetenv("VELTRONA_STUB_LOG");
    if (!logPath.isEmpty()) {
        if (FILE* log = std::fopen(logPath.constData(), "a")) {
            std::fprintf(log, "%s\n", word.isEmpty() ? "-" : word.constData());
            std::fclose(log);
        }
    }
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
