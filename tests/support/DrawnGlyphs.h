#pragma once

// The glyphs a text is drawn with, to tell the characters it holds from the forms a face's
// contextual alternates put in their place ("->" drawn as an arrow).

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace veltrona::test {

// The glyphs a laid-out line draws, from left to right (runs come grouped by font).
inline QList<quint32> drawnGlyphs(const QTextLayout& layout, int length)
{
    QList<std::pair<qreal, quint32>> placed;
    // A document's block layouts hold no text of their own: the length is the block's.
    for (const QGlyphRun& run : layout.glyphRuns(0, length)) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            placed.push_back({positions[i].x(), indexes[i]});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<quint32> glyphs;
    for (const auto& [x, glyph] : placed)
        glyphs.push_back(glyph);
    return glyphs;
}

// The glyphs of `text` laid out in one line with `font`.
inline QList<quint32> glyphsOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return drawnGlyphs(layout, int(text.size()));
}

// Whether `font` draws `text` (left-to-right text in the font's own face) with the face's own glyph
// for each character it holds, as the character map gives them.
inline bool drawsItsCharacters(const QString& text, const QFont& font)
{
    return glyphsOf(text, font) == QRawFont::fromFont(font).glyphIndexesForString(text);
}

}  // namespace veltrona::test
