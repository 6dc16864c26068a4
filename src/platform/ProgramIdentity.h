#pragma once

#include <QString>

#include <optional>

namespace veltrona::program {

// The two names the one executable is installed under. The name decides the role, so a
// hard link or copy called "veltrona-notifications" is the background helper.
inline constexpr char applicationExecutableName[] = "veltrona";
inline constexpr char helperExecutableName[] = "veltrona-notifications";

// The absolute path of the running program's file as the kernel knows it (the name it was
// started under, even through a hard link). Empty when it cannot be read.
QString executablePath();

// The identifier a program file name stands for: the application id for "veltrona", the helper
// id for "veltrona-notifications" (exact, case-sensitive), none for any other name.
std::optional<QString> identifierForExecutableName(const QString& fileName);

// The running program's identifier, from its own file name only (never from arguments or the
// environment).
std::optional<QString> runningIdentifier();

// `executablePath()`'s folder joined with `fileName`: where the other role's file lives.
QString siblingExecutable(const QString& fileName);

}  // namespace veltrona::program

namespace veltrona::program {

// Names the Qt application after the application id in both roles, so that whatever Qt files
// by application name lands in the same places for the window and the helper.
void applyApplicationNames();

}  // namespace veltrona::program
