#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace veltrona::test {

// Where text stands out from its background in a picture of a window: the first or the last column
// of `area` holding a pixel that differs from `background` by more than `threshold` in some
// channel. None when no pixel of the area does (faint edges of antialiased or fading text stay
// under the threshold).
inline bool inked(const QImage& image, int x, const QRect& area, QColor background, int threshold)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QColor c = image.pixelColor(x, y);
        const int difference = std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                                         std::abs(c.blue() - background.blue())});
        if (difference > threshold)
            return true;
    }
    return false;
}

inline std::optional<int> firstInkColumn(const QImage& image, const QRect& area, QColor background, int threshold = 48)
{
    for (int x = area.left(); x <= area.right(); ++x)
        if (inked(image, x, area, background, threshold))
            return x;
    return std::nullopt;
}

inline std::optional<int> lastInkColumn(const QImage& image, const QRect& area, QColor background, int threshold = 48)
{
    for (int x = area.right(); x >= area.left(); --x)
        if (inked(image, x, area, background, threshold))
            return x;
    return std::nullopt;
}

}  // namespace veltrona::test
