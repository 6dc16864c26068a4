#pragma once

#include <QList>
#include <Qt>

class QWidget;

namespace veltrona::FocusOrder {

// Tab and Shift+Tab follow the reading order of what is on screen, not the order in which widgets
// happened to be made: parts of a window are built and rebuilt at different times (letters arrive,
// a reply box is rebuilt after a send, a reading page replaces the list), and Qt's focus chain
// keeps the order of their making.
//
// The reading order: a widget before its children, the children in the order of their widget's
// layout (left to right, top to bottom), then the children outside any layout (overlays) from
// back to front. A stop is a shown, enabled widget that takes the focus from Tab and hands it to
// no proxy.
QList<QWidget*> stops(QWidget* root);

// The stop after (or before) the focus widget among the stops under `root`, round from the end to
// the start; the focus widget may itself be hidden already (its stop is where it stood). Gives it
// the focus from Tab (or Shift+Tab). False when `root` has no stop.
bool step(QWidget* root, bool forward);

// Gives `widget` the focus for `reason`, also when it had it already for another reason (a
// control that took the focus on its own and is now handed it from the keyboard shows its ring).
void give(QWidget* widget, Qt::FocusReason reason);

// Gives the focus back to `widget` once what stood over it (an alert, a file panel, a preview, a
// menu, a composer or a sheet) has gone: a text field keeps its caret and selection (a focus from
// the keyboard would select a whole line), a control that has it already is not announced again,
// and the ring shows when `reason` is the keyboard's.
void giveBack(QWidget* widget, Qt::FocusReason reason);

// Takes the focus from `widget`, leaving the window without one until it is given again, without
// a word to assistive technology: Qt tells it the widget took the focus as it loses it.
void letGo(QWidget* widget);

// Gives the focus to the first stop under `part`. False when it has none.
bool focusFirst(QWidget* part, Qt::FocusReason reason);

// While one lives, a part of the window that hides or is disabled with the focus inside leaves the
// focus where it was instead of Qt passing it along the chain at once (to the next stop, often the
// sidebar's first button): a screen reader would announce that control, and it would draw its
// ring, before the code that changed the screen gives the focus where it belongs. Should that code
// give it nowhere, the focus goes on along the chain when the last one ends, as it would have.
class HandOver {
public:
    HandOver();
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

// `widget` (with its children) is read just before (or after) `anchor` instead of in its own
// place: a list's header before the list's rows, a floating toggle before the column it stands
// for, a menu drawn over the window just after the button that opened it.
void placeBefore(QWidget* widget, QWidget* anchor);
void placeAfter(QWidget* widget, QWidget* anchor);

}  // namespace veltrona::FocusOrder
