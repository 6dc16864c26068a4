/*
 * Picks the window application or the background helper from the running program's identifier,
 * passes it the process arguments and returns its exit status.
 */
#include "app/VeltronaLaunch.h"

#include "app/VeltronaApp.h"
#include "background/BackgroundMailService.h"
#include "platform/AppIdentity.h"
#include "platform/ProgramIdentity.h"

namespace veltrona {

VeltronaLaunch::Role VeltronaLaunch::role(const std::optional<QString>& identifier)
{
    return identifier && *identifier == helperIdentifier() ? Role::helper : Role::window;
}

int VeltronaLaunch::main(int argc, char** argv)
{
    if (role(program::runningIdentifier()) == Role::helper)
        return BackgroundMailService::runHelper(argc, argv);
    return VeltronaApp::main(argc, argv);
}

}  // namespace veltrona
