/*
 * Pairs an easing curve with a duration for each of the window's animations, building each pair on
 * its first request and handing out copies, so a caller may alter its own.
 */
#include "look/VeltronaMotion.h"

namespace veltrona::VeltronaMotion {

namespace {

VeltronaMotionCurve make(QEasingCurve::Type type, int milliseconds)
{
    return {QEasingCurve(type), milliseconds};
}

}  // namespace

VeltronaMotionCurve sidebar()
{
    // Eases at both ends, unlike the curves below, which start fast and only slow down.
    static const VeltronaMotionCurve value = make(QEasingCurve::InOutQuad, 180);
    return value;
}

VeltronaMotionCurve panelIn()
{
    static const VeltronaMotionCurve value = make(QEasingCurve::OutQuad, 200);
    return value;
}

// Shorter than panelIn, 150 against 200 milliseconds; the composer likewise leaves faster than it
// enters.
VeltronaMotionCurve panelOut()
{
    static const VeltronaMotionCurve value = make(QEasingCurve::OutQuad, 150);
    return value;
}

VeltronaMotionCurve composerIn()
{
    static const VeltronaMotionCurve value = make(QEasingCurve::OutQuad, 180);
    return value;
}

VeltronaMotionCurve composerOut()
{
    static const VeltronaMotionCurve value = make(QEasingCurve::OutQuad, 120);
    return value;
}

VeltronaMotionCurve button()
{
    static const VeltronaMotionCurve value = make(QEasingCurve::OutQuad, 120);
    return value;
}

}  // namespace veltrona::VeltronaMotion
