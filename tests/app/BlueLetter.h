#pragma once

// The one-word letter that tests draw to see whether a letter page is drawn at all: large text in
// a blue no other part of the window uses.

#include <QColor>
#include <QImage>
#include <QString>

namespace veltrona::test {

inline QString blueLetterMarkup()
{
    return QStringLiteral("<p style=\"margin:0;font-size:40px;color:#1040c0\">Bonjour</p>");
}

// Whether some of `image` takes the letter's blue.
inline bool showsBlueLetter(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 90 && c.green() < 120)
                return true;
        }
    return false;
}

}  // namespace veltrona::test
