#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace veltrona::VeltronaAccessibility {

// Hides a widget from assistive technology: decoration, or a text that a neighbour already
// carries (an icon beside its title, a caption under a button named after it).
void markDecorative(QWidget* widget);
// Announces a label as a heading.
void markHeading(QLabel* label);
// A button that is one of a set of choices (a destination, a section): assistive technology hears
// whether it is the chosen one through the selected state. Announces the change.
void setSelected(QAbstractButton* button, bool selected);
// What a widget holds, read after its name as its value (the account behind the account button,
// the sender's name beside "Expéditeur"). Announces the change.
void setValue(QWidget* widget, const QString& value);

}  // namespace veltrona::VeltronaAccessibility
