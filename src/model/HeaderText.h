#pragma once

// Small text helpers shared by the header readers: blanks, UTF-8 lengths and a walk over
// user-perceived characters.

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace veltrona::text {

// A blank is a tab or a Unicode space separator; line breaks are not blanks.
// The value of one hexadecimal digit, or -1.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

inline QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The UTF-8 length of the text, counted without encoding it.
inline qsizetype utf8Length(QStringView text)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else
            length += 3;  // BMP character, or a lone surrogate written as a replacement character
    }
    return length;
}

// Calls `visit` with each extended grapheme cluster of the text, in order. Text made only of
// ASCII without CR LF pairs has one character per cluster, which spares the boundary finder on
// the common header.
template <typename Visit>
void forEachGrapheme(QStringView text, Visit&& visit)
{
    bool simple = true;
    for (qsizetype i = 0; i < text.size() && simple; ++i) {
        const char16_t c = text[i].unicode();
        simple = c < 0x80 && !(c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
    }
    if (simple) {
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(text.sliced(i, 1));
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            visit(text.sliced(start, next - start));
        start = next;
    }
}

}  // namespace veltrona::text
