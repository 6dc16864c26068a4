#pragma once

// Letters made of bands of known colours, and the check that a window draws, at each line of the
// pane it samples, the letter's own colour there: what the reader sees is the letter's content at
// that place, never blank, never another part of it.

#include "letters/HTMLLetterView.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cmath>
#include <functional>
#include <optional>

namespace veltrona::test {

inline constexpr int bandHeight = 1000;
// A tall letter is banded over this much at its top and at its bottom, and one colour in between.
inline constexpr int bandedSpan = 20000;
inline const QColor bands[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 70, 220), QColor(230, 180, 20)};
inline const QColor filler(130, 40, 160);

inline QColor bandColour(int index)
{
    return bands[index % 4];
}

// The colour of a band line `within` pixels from the band's top; none near its edges.
inline std::optional<QColor> bandedColour(int offset)
{
    const int within = offset % bandHeight;
    if (within < 4 || within > bandHeight - 4)
        return std::nullopt;
    return bandColour(offset / bandHeight);
}

struct TallLetter {
    int height;

    QString html() const
    {
        QString out;
        auto band = [&](int index, int tall = bandHeight) {
            out += QString("<div style=\"height:%1px;background-color:%2\"></div>").arg(tall).arg(bandColour(index).name());
        };
        if (height <= 2 * bandedSpan) {
            for (int i = 0; i * bandHeight < height; ++i)
                band(i, std::min(bandHeight, height - i * bandHeight));
            return out;
        }
        for (int i = 0; i < bandedSpan / bandHeight; ++i)
            band(i);
        out += QString("<div style=\"height:%1px;background-color:%2\"></div>").arg(height - 2 * bandedSpan).arg(filler.name());
        for (int i = 0; i < bandedSpan / bandHeight; ++i)
            band(i);
        return out;
    }

    // The letter's own colour at `y` pixels from its top; none near an edge between two colours.
    std::optional<QColor> colourAt(int y) const
    {
        if (height <= 2 * bandedSpan || y < bandedSpan - 4)
            return bandedColour(y);
        const int lower = height - bandedSpan;
        if (y > bandedSpan + 4 && y < lower - 4)
            return filler;
        if (y > lower + 4)
            return bandedColour(y - lower);
        return std::nullopt;
    }
};

inline bool nearColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 && std::abs(a.blue() - b.blue()) <= 10;
}

// Grabs `window` and compares, every 23 lines of the pane's visible part, the pixel in the middle
// of the letter with `colourAt` (the letter's colour that many pixels from its top). Empty when
// more than `atLeast` lines were compared and all matched; otherwise what differed.
inline QString shownMismatch(QWidget* window, QAbstractScrollArea* area, const HTMLLetterView* html,
                             const std::function<std::optional<QColor>(int)>& colourAt, int atLeast = 5)
{
    const QImage drawn = window->grab().toImage();
    QWidget* viewport = area->viewport();
    const int shown = static_cast<int>(std::ceil(html->pageHeight().value_or(0)));
    const QPoint inWindow = html->mapTo(window, QPoint(html->width() / 2, 0));
    int checked = 0;
    for (int y = 0; y < viewport->height(); y += 23) {
        const int windowY = viewport->mapTo(window, QPoint(0, y)).y();
        const int letterY = windowY - inWindow.y() - html->sheetMargin();
        if (letterY < 0 || letterY >= shown)
            continue;
        const std::optional<QColor> wanted = colourAt(letterY);
        if (!wanted)
            continue;
        ++checked;
        const QColor seen = drawn.pixelColor(inWindow.x(), windowY);
        if (!nearColour(seen, *wanted))
            return QString("at %1 px of the letter: %2 instead of %3").arg(letterY).arg(seen.name(), wanted->name());
    }
    return checked > atLeast ? QString() : QString("only %1 lines of the letter in sight").arg(checked);
}

}  // namespace veltrona::test
