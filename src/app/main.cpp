/*
 * Hands the process arguments to the launch code and returns its exit status.
 */
#include "app/VeltronaLaunch.h"

int main(int argc, char** argv)
{
    return veltrona::VeltronaLaunch::main(argc, argv);
}
