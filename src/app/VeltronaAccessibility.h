#pragma once

class QLabel;
class QWidget;

namespace veltrona::VeltronaAccessibility {

// Hides a widget from assistive technology: decoration, or a text that a neighbour already
// carries (an icon beside its title, a caption under a button named after it).
void markDecorative(QWidget* widget);
// Announces a label as a heading.
void markHeading(QLabel* label);

}  // namespace veltrona::VeltronaAccessibility
