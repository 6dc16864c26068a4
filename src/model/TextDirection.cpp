/*
 * Strips direction controls from outside text, judges its direction and wraps it in isolates. One
 * filter serves both withoutOverrides and balanced, which differ only in whether embeddings and
 * overrides go too. amongWords filters first, then asks needsIsolation about what is left and
 * wraps it only if needed; isolatedCut puts an already isolated text and its mark inside a second
 * isolate. The functions keep no state between calls.
 */
#include "model/TextDirection.h"

#include <QList>

namespace veltrona::direction {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t leftToRightIsolate = 0x2066;
constexpr char16_t rightToLeftIsolate = 0x2067;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool opensIsolate(char16_t c)
{
    return c >= 0x2066 && c <= 0x2068;
}

// The range takes in U+202C, the mark that closes embeddings and overrides, so openers and closers
// go together.
bool isEmbeddingOrOverride(char16_t c)
{
    return c >= 0x202A && c <= 0x202E;
}

// The text's isolate marks that pair up, by position: an opening mark with its closing one, as
// the bidirectional algorithm pairs them within one paragraph.
QList<bool> pairedIsolates(QStringView text)
{
    QList<bool> paired(text.size(), false);
    QList<qsizetype> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (opensIsolate(c)) {
            open.push_back(i);
        } else if (c == popDirectionalIsolate && !open.isEmpty()) {
            // A closing mark takes the innermost opener: in U+2067 U+2066 x U+2069 the marks at 1
            // and 3 pair, and the one at 0 stays unpaired.
            paired[open.takeLast()] = true;
            paired[i] = true;
        } else if (c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x85 || (c >= 0x1C && c <= 0x1E)) {
            open.clear();  // a paragraph ends every isolate
        }
    }
    return paired;
}

QString filtered(QStringView text, bool dropOverrides)
{
    // Text with no candidate mark is copied as it is, without building the pairing list.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x2066 && u <= 0x2069) || (dropOverrides && isEmbeddingOrOverride(u))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toString();
    // Pairing is worked out on the unfiltered text so that its positions match the loop below.
    const QList<bool> paired = pairedIsolates(text);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (dropOverrides && isEmbeddingOrOverride(c))
            continue;
        if (c >= 0x2066 && c <= 0x2069 && !paired[i])
            continue;
        result += text[i];
    }
    return result;
}

}  // namespace

QString withoutOverrides(QStringView text)
{
    return filtered(text, true);
}

QString balanced(QStringView text)
{
    return filtered(text, false);
}

bool startsRightToLeft(QStringView text)
{
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Some right-to-left letters lie past U+FFFF, so a surrogate pair is joined before its
        // direction is looked up.
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const QChar::Direction kind = QChar::direction(c);
        if (kind == QChar::DirLRI || kind == QChar::DirRLI || kind == QChar::DirFSI) {
            ++depth;
        } else if (kind == QChar::DirPDI) {
            // A closing mark with no opener is ignored; letting the depth go negative would hide
            // the strong letters after it.
            if (depth > 0)
                --depth;
        } else if (kind == QChar::DirB) {
            // Only the first paragraph counts: a separator met before a deciding letter means left
            // to right.
            return false;
        } else if (depth == 0 && kind == QChar::DirL) {
            return false;
        } else if (depth == 0 && (kind == QChar::DirR || kind == QChar::DirAL)) {
            return true;
        }
    }
    return false;
}

bool needsIsolation(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // ASCII digits fall to the default, so "Report 12" needs no isolate.
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString isolated(QStringView text)
{
    QString result;
    result.reserve(text.size() + 2);
    result += QChar(firstStrongIsolate);
    result += balanced(text);
    result += QChar(popDirectionalIsolate);
    return result;
}

QString amongWords(QStringView text)
{
    // Filtering first means a text whose only control was an override comes back with no isolate
    // added.
    QString kept = withoutOverrides(text);
    return needsIsolation(kept) ? isolated(kept) : kept;
}

QString isolatedCut(QStringView text, QStringView mark)
{
    // The outer isolate takes the direction the text would give a first-strong one; the text's own
    // isolate then ends its controls before the mark.
    QString result;
    result.reserve(text.size() + mark.size() + 4);
    // A first-strong mark would not do here: it skips over the inner isolate and would judge by
    // `mark` alone.
    result += QChar(startsRightToLeft(text) ? rightToLeftIsolate : leftToRightIsolate);
    result += isolated(text);
    result += mark;
    result += QChar(popDirectionalIsolate);
    return result;
}

}  // namespace veltrona::direction
