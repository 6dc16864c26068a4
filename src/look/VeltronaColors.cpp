/*
 * Holds each semantic colour as a pair of fixed values, one for dark and one for light, and picks
 * between them by a flag. The overloads without a parameter read that flag from AppearanceState on
 * every call and pass it on, so nothing is cached here and a colour asked for after a switch is
 * already the new one.
 */
#include "look/VeltronaColors.h"

#include "look/VeltronaAppearance.h"

namespace veltrona::VeltronaColors {

namespace {

QColor rgb(double red, double green, double blue, double alpha = 1.0)
{
    // Components and alpha run from 0 to 1 here, unlike the integer colours below, which run from
    // 0 to 255.
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

bool currentlyDark()
{
    return AppearanceState::instance().dark();
}

}  // namespace

QColor accentTeal(bool dark)
{
    return dark ? rgb(0.49, 0.79, 0.72) : rgb(0.12, 0.41, 0.35);
}

QColor windowBackground(bool dark)
{
    return dark ? QColor(50, 50, 52) : QColor(236, 236, 236);
}

QColor textBackground(bool dark)
{
    return dark ? QColor(30, 30, 31) : QColor(255, 255, 255);
}

QColor primaryLabel(bool dark)
{
    // The labels, fills and separators are translucent, so their final shade depends on what lies
    // beneath; 217 of 255 is about 85 percent opaque.
    return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QColor secondaryLabel(bool dark)
{
    return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor tertiaryLabel(bool dark)
{
    return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66);
}

QColor quaternaryFill(bool dark)
{
    return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 13);
}

QColor separator(bool dark)
{
    return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
}

QColor controlBackground(bool dark)
{
    return dark ? QColor(30, 30, 31) : QColor(255, 255, 255);
}

QColor accentTeal() { return accentTeal(currentlyDark()); }
QColor windowBackground() { return windowBackground(currentlyDark()); }
QColor textBackground() { return textBackground(currentlyDark()); }
QColor primaryLabel() { return primaryLabel(currentlyDark()); }
QColor secondaryLabel() { return secondaryLabel(currentlyDark()); }
QColor tertiaryLabel() { return tertiaryLabel(currentlyDark()); }
QColor quaternaryFill() { return quaternaryFill(currentlyDark()); }
QColor separator() { return separator(currentlyDark()); }
QColor controlBackground() { return controlBackground(currentlyDark()); }

}  // namespace veltrona::VeltronaColors
