#pragma once

#include <QString>

#include <optional>

namespace veltrona {

// The process entry's one decision: the window application, or the background helper when the
// running program is the helper (its own file name, nothing else, decides).
class VeltronaLaunch {
public:
    enum class Role { window, helper };

    // The helper role only for exactly the helper identifier; no identifier means the window.
    static Role role(const std::optional<QString>& identifier);

    // Runs the chosen role and returns the process's exit status.
    static int main(int argc, char** argv);
};

}  // namespace veltrona
