// The yardstick of the start-up measurements: a bare Qt Widgets window of the program's size that
// ends once it has painted its first frame.
#include "FirstFrameWindow.h"

int main(int argc, char** argv)
{
    return bench::showFirstFrame<bench::FirstFrameWindow>(argc, argv);
}
