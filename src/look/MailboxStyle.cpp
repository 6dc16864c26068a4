/*
 * Gathers the fonts, colours, text wrapping and named icons that the mailbox pieces draw with.
 * Most functions forward to the shared font and colour sources, so a change there shows here too.
 * The rest derive something: a dark test, a faded fill, a CSS colour, wrapped lines and an icon
 * found by its name.
 */
#include "look/MailboxStyle.h"

#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace veltrona::MailboxStyle {

QFont font(Face face, qreal points)
{
    const char* name = face == Face::semibold ? "SFProText-Semibold" : face == Face::medium ? "SFProText-Medium" : "SFProText-Regular";
    return VeltronaFont::face(name, points, TextStyle::body);
}

QFont navigation() { return VeltronaFont::navigation(); }
QFont sectionTitle() { return VeltronaFont::sectionTitle(); }
QFont caption() { return VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout); }
QFont rowIcon() { return VeltronaFont::rowIcon(); }
QFont date() { return VeltronaFont::date(); }

bool dark()
{
    // Judged from the background colour itself. Lightness runs from 0 to 255, so white (255)
    // counts as light and a grey of 30 as dark.
    return VeltronaColors::textBackground().lightness() < 128;
}

QColor accentTeal() { return VeltronaColors::accentTeal(); }
QColor primaryLabel() { return VeltronaColors::primaryLabel(); }
QColor secondaryLabel() { return VeltronaColors::secondaryLabel(); }
QColor separator() { return VeltronaColors::separator(); }
QColor textBackground() { return VeltronaColors::textBackground(); }

QColor quaternaryFill(qreal opacity)
{
    QColor color = VeltronaColors::quaternaryFill();
    // Scales the colour's own alpha instead of replacing it: an alpha of 0.2 at opacity 0.5
    // becomes 0.1.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QString css(const QColor& color)
{
    // Red, green and blue are written as 0 to 255 but alpha as 0 to 1, so opaque red gives
    // "rgba(255,0,0,1)".
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

QStringList limitedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;
    // A width of zero or less, as before a first layout, is treated as one pixel.
    width = qMax(1, width);
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, since setting it is what decides
        // where the line breaks.
        line.setLineWidth(width);
        const int start = line.textStart();
        // With maxLines 2, the second pass finds one line stored, and 1 + 1 makes it the last.
        const bool last = lines.size() + 1 == maxLines;
        // The last line shown takes whatever is left; a lone word too wide for its line is
        // shortened in place.
        const QString rest = last ? text.mid(start) : text.mid(start, line.textLength());
        // Wrapping leaves the space at the break on the line; trimming keeps it from counting
        // towards the width and causing a needless ellipsis.
        const QString trimmed = rest.trimmed();
        lines.append(metrics.horizontalAdvance(trimmed) > width ? metrics.elidedText(trimmed, Qt::ElideRight, width)
                                                                : trimmed);
        if (last)
            break;
    }
    layout.endLayout();
    return lines;
}

namespace {

// The icons by their case names, the names the views use.
std::optional<VeltronaIcon> byCaseName(const QString& name)
{
    // The position in this table is the index into allVeltronaIcons(): "search", at 1, gives that
    // list's entry 1. Keep both in the same order, as the assertion compares only their lengths.
    static const char* names[] = {"sidebar", "search", "clearSearch", "newMessage", "tray", "archive", "envelope",
                                  "openEnvelope", "sent", "previous", "up", "down", "accountMenu", "signOut", "reply",
                                  "forward", "send", "avatar", "rectangle", "columns", "bell", "gear", "check", "layout",
                                  "sun", "photo", "warning", "key", "paperclip", "keyboard", "refresh", "close"};
    static_assert(std::size(names) == veltronaIconCount);
    for (std::size_t i = 0; i < veltronaIconCount; ++i)
        if (name == QLatin1String(names[i]))
            return allVeltronaIcons()[i];
    return std::nullopt;
}

}  // namespace

QPixmap icon(const QString& name, QSize logicalSize, const QColor& tint, qreal dpr)
{
    // Icon names are tried first, then the trash symbol by its raw value. An unknown name gives a
    // null pixmap, not an error.
    if (const std::optional<VeltronaIcon> known = byCaseName(name))
        return templateImage(*known, logicalSize, tint, dpr);
    if (name == rawValue(VeltronaSymbol::trash))
        return templateImage(VeltronaSymbol::trash, logicalSize, tint, dpr);
    return {};
}

QIcon qicon(const QString& name, const QColor& tint)
{
    if (const std::optional<VeltronaIcon> known = byCaseName(name))
        return veltronaQIcon(*known, tint);
    if (name == rawValue(VeltronaSymbol::trash))
        return veltronaQIcon(VeltronaSymbol::trash, tint);
    return {};
}

}  // namespace veltrona::MailboxStyle
