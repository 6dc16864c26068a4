#pragma once

#include "app/VeltronaMotion.h"

#include <optional>

namespace veltrona {

// The window's rule for animated changes of its layout: a change animates only while the user's
// mouse click that caused it is being handled, never after a key press, a menu command or
// without any input, and never with reduced motion.
namespace ClickAnimation {

// Starts following the application's input events; the rule answers "no animation" until then.
// Call once the application object exists; later calls do nothing.
void watch();

// `motion` when the input being handled is a mouse button press or release, else none.
std::optional<VeltronaMotionCurve> forCurrentInput(const VeltronaMotionCurve& motion);

}  // namespace ClickAnimation

}  // namespace veltrona
