// Writes the account of the start-up measurement so the program can be timed from outside:
//   startup_account <XDG cache folder>
// run on the session bus the program will use (its keyring receives the account).
#include "StartupAccount.h"

#include <QCoreApplication>
#include <QTextStream>

#include <QCoroTask>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: startup_account <XDG cache folder>\n";
        return 2;
    }
    const bool written = QCoro::waitFor(veltrona::bench::writeStartupAccount(QString::fromLocal8Bit(argv[1])));
    return written ? 0 : 1;
}
