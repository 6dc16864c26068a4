/*
 * Keeps a test program's files away from the user's folders and its event loop turning briefly
 * after the last test.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace veltrona::test {

void useThrowAwayFolders(const QString& root)
{
    for (const char* variable : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        const QByteArray path = (root + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit();
        ::setenv(variable, path.constData(), 1);
    }
}

int runAllTests(int& argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Runs the full 100 ms even when nothing is pending; the result was taken before, so late
    // events don't change it.
    QDeadlineTimer drain(100);
    while (!drain.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result;
}

}  // namespace veltrona::test
