#include "app/VeltronaLaunch.h"

#include "background/BackgroundMailService.h"
#include "platform/AppIdentity.h"
#include "platform/ProgramIdentity.h"

#include <QCoreApplication>
#include <QTextStream>

namespace veltrona {

namespace {

int runWindowApplication(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    program::applyApplicationNames();
    QTextStream(stdout) << "Veltrona : la fenêtre n’est pas encore construite.\n";
    return 0;
}

}  // namespace

VeltronaLaunch::Role VeltronaLaunch::role(const std::optional<QString>& identifier)
{
    return identifier && *identifier == helperIdentifier() ? Role::helper : Role::window;
}

int VeltronaLaunch::main(int argc, char** argv)
{
    if (role(program::runningIdentifier()) == Role::helper)
        return BackgroundMailService::runHelper(argc, argv);
    return runWindowApplication(argc, argv);
}

}  // namespace veltrona
