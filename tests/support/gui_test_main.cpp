#include "app/HTMLLetterView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    veltrona::test::useThrowAwayFolders(home.path());
    // The web engine reads its URL schemes when it starts: before the application object.
    veltrona::registerLetterSchemes();
    QApplication app(argc, argv);
    return veltrona::test::runAllTests(argc, argv);
}
