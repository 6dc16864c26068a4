#pragma once

#include "look/VeltronaMotion.h"

#include <optional>

#include <Qt>

#include <QColor>

class QPainter;
class QRectF;
class QWidget;

namespace veltrona {

// The window's rule for animating a change of layout: only when it follows a mouse click (a
// button pressed or released), never after a key, a shortcut or a menu command, and never while
// the desktop asks for reduced motion. Without a motion the change happens at once.
std::optional<VeltronaMotionCurve> clickAnimation(const VeltronaMotionCurve& motion);

// Whether the input event being handled now is a mouse button press or release outside a menu.
bool handlingMouseButtonEvent();

// Starts watching the application's input events; the rule needs it, once per process. Starts
// the windows' activation watch too (WindowActivation::watch()).
void watchInputEvents();

// Whether `widget` has the focus and it came from the keyboard (Tab, Backtab or a shortcut): a
// focus ring shows then only, not after a click or when a window hands focus to its first child.
bool showsFocusRing(const QWidget* widget);

// Shows (or takes away) the keyboard's ring on `widget`, which has the focus: a control the focus
// comes back to shows it when a key ended what stood over it, however it had the focus before.
void setKeyboardFocusRing(QWidget* widget, bool shown);

// Whether a focus given for `reason` comes from the keyboard (and shows the ring).
bool isKeyboardFocusReason(Qt::FocusReason reason);

// The focus ring every control of the window draws: a 1.5 px line in `colour` at 60 %, along a
// rounded rectangle (a circle when the radius is half its side). Leaves the painter as it was.
void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius, QColor colour);
void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius);

// The reason to give when the program moves the focus after the user's action: when the user's
// last press was a key, the keyboard's, so the ring shows where the focus went; after a click (or
// with no press yet) one that shows no ring.
Qt::FocusReason actionFocusReason();

}  // namespace veltrona
