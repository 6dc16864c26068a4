/*
 * Runs the tests with temporary folders and no GUI.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    // Declared first, so the folder outlives the application.
    QTemporaryDir home;
    veltrona::test::useThrowAwayFolders(home.path());
    QCoreApplication app(argc, argv);
    return veltrona::test::runAllTests(argc, argv);
}
