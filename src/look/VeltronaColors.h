#pragma once

#include <QColor>

namespace veltrona {

// The semantic colours of the current appearance (light or dark, after AppearanceState). Views
// ask here at paint time instead of keeping colours, so a switch of appearance reaches them.
namespace VeltronaColors {

QColor accentTeal();
QColor windowBackground();
QColor textBackground();
QColor primaryLabel();
QColor secondaryLabel();
QColor tertiaryLabel();
QColor quaternaryFill();
QColor separator();
QColor controlBackground();

// The same colours for a given appearance, whatever the current one.
QColor accentTeal(bool dark);
QColor windowBackground(bool dark);
QColor textBackground(bool dark);
QColor primaryLabel(bool dark);
QColor secondaryLabel(bool dark);
QColor tertiaryLabel(bool dark);
QColor quaternaryFill(bool dark);
QColor separator(bool dark);
QColor controlBackground(bool dark);

}  // namespace VeltronaColors

}  // namespace veltrona
