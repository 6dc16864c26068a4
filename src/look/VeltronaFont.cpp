/*
 * Builds the application's fonts from a design size in pixels, a weight read out of a face name
 * and a text style. Sizes are multiplied by the desktop's text scale unless the style is fixed,
 * then converted to points for the primary screen. The family lists, the scale and the named fonts
 * are function-local statics, computed on first use and kept for the whole run, so the
 * QGuiApplication must exist before the first call. A second part finds character sequences such
 * as arrows in mail text and turns shaping off for them, so that they show as typed.
 */
#include "look/VeltronaFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

namespace veltrona::VeltronaFont {

namespace {

// The desktop text size at which the design's sizes hold unchanged: the usual default of Qt and
// of most desktops.
constexpr qreal referencePointSize = 10.0;

QString family()
{
    // The font database is asked once; a family installed while the program runs is not picked up.
    static const QString value = [] {
        const QString inter = QStringLiteral("Inter");
        if (QFontDatabase::hasFamily(inter))
            return inter;
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return value;
}

// The text face, then the colour emoji face: without it, the emoji the text face lacks would
// come from whichever face the system finds first, some of them in black and white.
QStringList families()
{
    static const QStringList value = [] {
        QStringList list{family()};
        if (const QString emoji = emojiFamily(); !emoji.isEmpty())
            list.push_back(emoji);
        return list;
    }();
    return value;
}

QFont::Weight weightFor(const char* psName)
{
    // Only the weight is taken from the name, never the family: "SFProText-Semibold" gives
    // DemiBold in whatever face family() chose. A null or unmatched name gives Normal.
    if (psName && std::strstr(psName, "Semibold"))
        return QFont::DemiBold;
    if (psName && std::strstr(psName, "Medium"))
        return QFont::Medium;
    return QFont::Normal;
}

// Design points are device-independent pixels; QFont sizes are typographic points.
qreal pointsForPixels(qreal pixels)
{
    // 96 dpi stands in when there is no screen or it reports no positive value, which also keeps
    // the division below valid. At 96 dpi, 13 pixels become 9.75 points.
    qreal dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    if (!(dpi > 0))
        dpi = 96.0;
    return pixels * 72.0 / dpi;
}

QFont make(const char* psName, qreal points, TextStyle scalesLike)
{
    QFont font(family());
    font.setFamilies(families());
    font.setWeight(weightFor(psName));
    // With a 12 point desktop font the scale is 1.2, so a 13 pixel design size becomes 15.6
    // pixels, or 11.7 points at 96 dpi.
    const qreal scale = scalesLike == TextStyle::fixed ? 1.0 : textScale();
    font.setPointSizeF(pointsForPixels(points * scale));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace

QString emojiFamily()
{
    static const QString value = [] {
        const QString emoji = QStringLiteral("Noto Color Emoji");
        return QFontDatabase::hasFamily(emoji) ? emoji : QString();
    }();
    return value;
}

qreal textScale()
{
    // Read once, before the window installs its own base font as the application's font.
    static const qreal value = [] {
        // pointSizeF is -1 for a font whose size was set in pixels; the scale then stays at 1.
        const qreal desktop = QGuiApplication::font().pointSizeF();
        if (!(desktop > 0))
            return 1.0;
        return desktop / referencePointSize;
    }();
    return value;
}

QFont face(const char* psName, qreal points, TextStyle scalesLike)
{
    return make(psName, points, scalesLike);
}

QList<std::pair<qsizetype, qsizetype>> contextualForms(QStringView text)
{
    // Ranges are start and length in UTF-16 units, in ascending order and never overlapping. In
    // "<->" the first pair gives {0, 2} and the second starts at 1, inside it, so the range grows
    // to {0, 3}; "1x2x3" likewise ends as {0, 5}. Ranges that merely touch are joined too.
    QList<std::pair<qsizetype, qsizetype>> forms;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar a = text[i];
        const QChar b = text[i + 1];
        qsizetype start = -1;
        qsizetype length = 0;
        if ((a == u'-' && b == u'>') || (a == u'<' && b == u'-') || (a == u'=' && b == u'>')) {
            start = i;
            length = 2;
        } else if (isDigit(a) && b == u'x' && i + 2 < text.size() && isDigit(text[i + 2])) {
            start = i;
            length = 3;
        }
        if (start < 0)
            continue;
        // "<->" and "1x2x3" overlap: one range covers them.
        if (!forms.isEmpty() && forms.back().first + forms.back().second >= start)
            forms.back().second = start + length - forms.back().first;
        else
            forms.push_back({start, length});
    }
    return forms;
}

QFont forMailText(QFont font, QStringView text)
{
    // The flag is added to the existing strategy, so antialiasing stays preferred. It covers the
    // whole font, whereas keepCharacters limits it to the ranges found.
    if (!contextualForms(text).isEmpty())
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

void keepCharacters(QTextDocument& document)
{
    // Plain text has one character for each block break, as the document does, so its indexes
    // serve as cursor positions.
    const QList<std::pair<qsizetype, qsizetype>> forms = contextualForms(document.toPlainText());
    if (forms.isEmpty())
        return;
    QTextCursor cursor(&document);
    for (const auto& [start, length] : forms) {
        // The first call moves the anchor as well, dropping the previous selection; the second
        // extends from it. Only formats change, so the later ranges stay valid.
        cursor.setPosition(int(start));
        cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontStyleStrategy(QFont::StyleStrategy(document.defaultFont().styleStrategy() | QFont::PreferNoShaping));
        cursor.mergeCharFormat(format);
    }
}

QFont body()
{
    // Later changes of screen resolution or desktop font don't reach this font, nor the other
    // named ones below.
    static const QFont value = make("SFProText-Regular", 13, TextStyle::body);
    return value;
}

QFont messageBody()
{
    static const QFont value = make("SFProText-Regular", 15, TextStyle::body);
    return value;
}

QFont fieldLabel()
{
    static const QFont value = make("SFProText-Medium", 12, TextStyle::callout);
    return value;
}

QFont recipientLabel()
{
    static const QFont value = make("SFProText-Medium", 14, TextStyle::body);
    return value;
}

QFont date()
{
    static const QFont value = make("SFProText-Regular", 12, TextStyle::callout);
    return value;
}

QFont navigation()
{
    static const QFont value = make("SFProText-Regular", 14, TextStyle::callout);
    return value;
}

QFont sectionTitle()
{
    static const QFont value = make("SFProText-Semibold", 17, TextStyle::title2);
    return value;
}

QFont caption()
{
    static const QFont value = make("SFProText-Regular", 10, TextStyle::caption);
    return value;
}

QFont rowIcon()
{
    // Unlike the other named fonts, this one keeps the desktop's general family and skips the text
    // scale, so it stays at 12 pixels, or 9 points at 96 dpi.
    static const QFont value = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setWeight(QFont::Medium);
        font.setPointSizeF(pointsForPixels(12));
        return font;
    }();
    return value;
}

}  // namespace veltrona::VeltronaFont
