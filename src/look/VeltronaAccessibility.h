#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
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
