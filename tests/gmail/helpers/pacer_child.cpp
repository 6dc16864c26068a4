// Charges a shared ledger from its own process and prints the date of each charge it made.
#include "gmail/GmailQuota.h"
#include "model/JsonCoding.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <cmath>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 64;
    const QString directory = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    // The clock records what it last told the pacer: an admitted charge carries exactly that date.
    double lastReading = 0;
    veltrona::GmailRequestPacer pacer(100, 0, 0.5, directory, [&lastReading] {
        lastReading = veltrona::json::referenceNow();
        return lastReading;
    });
    QTextStream out(stdout);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(6);
    for (int i = 0; i < count; ++i) {
        for (;;) {
            const double delay = pacer.admitOnce(10, veltrona::GmailRequestPacer::Priority::Normal);
            if (delay == 0)
                break;
            QThread::usleep(static_cast<unsigned long>(std::ceil(delay * 1e6)));
        }
        out << lastReading << '\n';
    }
    return 0;
}
