#include "support/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    veltrona::test::useThrowAwayFolders(home.path());
    QApplication app(argc, argv);
    return veltrona::test::runAllTests(argc, argv);
}
