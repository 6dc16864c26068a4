// The background helper's entry on its own: whatever its file name, it runs the helper role.
#include "background/BackgroundMailService.h"

int main(int argc, char** argv)
{
    return veltrona::BackgroundMailService::runHelper(argc, argv);
}
