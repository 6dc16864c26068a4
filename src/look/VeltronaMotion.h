#pragma once

#include <QEasingCurve>

namespace veltrona {

// One animation of the window: its curve and its length.
struct VeltronaMotionCurve {
    QEasingCurve curve;
    int milliseconds = 0;
};

// The window's animation curves. Callers decide whether to animate at all (not under Reduce
// Motion); these only fix how.
namespace VeltronaMotion {

VeltronaMotionCurve sidebar();
VeltronaMotionCurve panelIn();
VeltronaMotionCurve panelOut();
VeltronaMotionCurve composerIn();
VeltronaMotionCurve composerOut();
VeltronaMotionCurve button();

}  // namespace VeltronaMotion

}  // namespace veltrona
