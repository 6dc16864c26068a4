#include "look/VeltronaFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>

namespace veltrona::VeltronaFont {

namespace {

// The desktop text size at which the design's sizes hold unchanged: the usual default of Qt and
// of most desktops.
constexpr qreal referencePointSize = 10.0;

QString family()
{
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
        const QString emoji = QStringLiteral("Noto Color Emoji");
        if (QFontDatabase::hasFamily(emoji))
            list.push_back(emoji);
        return list;
    }();
    return value;
}

QFont::Weight weightFor(const char* psName)
{
    if (psName && std::strstr(psName, "Semibold"))
        return QFont::DemiBold;
    if (psName && std::strstr(psName, "Medium"))
        return QFont::Medium;
    return QFont::Normal;
}

// Design points are device-independent pixels; QFont sizes are typographic points.
qreal pointsForPixels(qreal pixels)
{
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
    const qreal scale = scalesLike == TextStyle::fixed ? 1.0 : textScale();
    font.setPointSizeF(pointsForPixels(points * scale));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace

qreal textScale()
{
    // Read once, before the window installs its own base font as the application's font.
    static const qreal value = [] {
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

QFont body()
{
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
    static const QFont value = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setWeight(QFont::Medium);
        font.setPointSizeF(pointsForPixels(12));
        return font;
    }();
    return value;
}

}  // namespace veltrona::VeltronaFont
