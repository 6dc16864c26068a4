#pragma once

#include <QString>

namespace veltrona::test {

// Points the XDG folders at `root`, so a test program never touches the user's caches, data or
// autostart entries. Call before the application object exists.
void useThrowAwayFolders(const QString& root);

// Runs every test, then lets requests and tasks a test left in flight come to their end before
// the process goes.
int runAllTests(int& argc, char** argv);

}  // namespace veltrona::test
