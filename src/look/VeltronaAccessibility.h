#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;
class QWidget;

namespace veltrona::VeltronaAccessibility {

// Hides a widget from assistive technology: decoration, or a text that a neighbour already
// carries (an icon beside its title, a caption under a button named after it).
void markDecorative(QWidget* widget);
// A notice: announced by screen readers when it shows, read as the texts of its labels (or its
// accessible name). A notice whose text changes while it stays on screen calls announce().
void markAlert(QWidget* widget);
void announce(QWidget* widget);
// A button with a menu: the open menu is its child for assistive technology, the button says
// whether it is open, and the menu opens with its first item focused.
void markMenuButton(QToolButton* button);
// Once the menu is up (its actions are built as it shows), its first enabled item is highlighted
// and has the focus, as in the desktop's own menus opened by keyboard: a screen reader hears it.
void highlightFirstItemOnceShown(QMenu* menu);
// A top-level window of the program's own that Qt would give no window role (a plain widget):
// assistive technology hears it as a window, named by its accessible name or title.
void markWindow(QWidget* window);
// Announces a label as a heading.
void markHeading(QWidget* label);
// A button that is one of a set of choices (a destination, a section): assistive technology hears
// whether it is the chosen one through the selected state. Announces the change.
void setSelected(QAbstractButton* button, bool selected);
// What a widget holds, read after its name as its value (the account behind the account button,
// the sender's name beside "Expéditeur"). Announces the change.
void setValue(QWidget* widget, const QString& value);
// A button that opens a menu: assistive technology hears whether the menu is open through the
// expanded state. Announces the change.
void setExpanded(QAbstractButton* button, bool expanded);

}  // namespace veltrona::VeltronaAccessibility
