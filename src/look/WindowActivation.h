#pragma once

class QDialog;
class QWidget;

namespace veltrona::WindowActivation {

// Keeps the widgets' active window in step with the window that has the keyboard. Qt's widgets
// ignore an activation that arrives while one of their popups is open (they take it for a late
// event of the popup's), and the desktop does not send it again: a file panel closed with Return
// while its completion list was up leaves the window under it focused on the desktop but
// inactive, taking no keys, whenever the desktop's activation overtakes the list's closing (as it
// does with an accessibility listener running). Once the last popup has gone, the window that
// has the desktop's focus is made the active one. Once per process; watchInputEvents() starts it.
void watch();

// Once `dialog` has finished, the window under it takes keys again and `control` (the control
// that opened the dialog) has the focus, with its ring when a key closed the dialog.
void returnFocusAfter(QDialog* dialog, QWidget* control);

// The same once `window`, a window of the program's own over the main one, hides.
void returnFocusWhenHidden(QWidget* window, QWidget* control);

}  // namespace veltrona::WindowActivation
