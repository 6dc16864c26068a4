/*
 * Supplies the mailbox's fonts, colours and tinted icons. Font sizes pass through one scale taken
 * from the application font, and colours that have a light and a dark form are chosen by the
 * palette's brightness at each call, so a new desktop font or theme shows once callers ask again.
 * The font family is the exception, fixed at its first use. Fonts and the light or dark choice
 * need a running QApplication.
 */
#include "app/MailboxStyle.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>

namespace veltrona::MailboxStyle {

namespace {

// The design's sizes assume a 13-point body; a larger desktop font scales them all alike.
qreal scale()
{
    // pointSizeF is -1 for a font sized in pixels, which leaves the scale at 1. A 10-point font
    // also gives 1 and a 13-point one 1.3; the result stays between 0.8 and 2.
    const qreal base = QApplication::font().pointSizeF();
    return base > 0 ? qBound(0.8, base / 10.0, 2.0) : 1.0;
}

QString family()
{
    static const QString name = QFontDatabase::families().contains(QStringLiteral("Inter")) ? QStringLiteral("Inter")
                                                                                            : QApplication::font().family();
    return name;
}

QColor rgb(qreal r, qreal g, qreal b, qreal a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

}  // namespace

QFont font(Face face, qreal points)
{
    QFont f(family());
    // A size of 14 at scale 1 is set as 10.5 points.
    f.setPointSizeF(points * scale() * 0.75);
    f.setWeight(face == Face::semibold ? QFont::DemiBold : face == Face::medium ? QFont::Medium : QFont::Normal);
    return f;
}

QFont navigation() { return font(Face::regular, 14); }
QFont sectionTitle() { return font(Face::semibold, 17); }
QFont caption() { return font(Face::regular, 12); }
QFont rowIcon() { return font(Face::medium, 12); }

QFont date()
{
    // Inter's digits are of one width already.
    return font(Face::regular, 12);
}

bool dark()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor accentTeal() { return dark() ? rgb(0.49, 0.79, 0.72) : rgb(0.12, 0.41, 0.35); }
QColor primaryLabel() { return dark() ? rgb(1, 1, 1, 0.85) : rgb(0, 0, 0, 0.85); }
QColor secondaryLabel() { return dark() ? rgb(1, 1, 1, 0.55) : rgb(0, 0, 0, 0.5); }
// The opacity multiplies a base alpha: 0.5 gives 0.05 in dark and 0.025 in light.
QColor quaternaryFill(qreal opacity) { return dark() ? rgb(1, 1, 1, 0.1 * opacity) : rgb(0, 0, 0, 0.05 * opacity); }
QColor separator() { return dark() ? rgb(1, 1, 1, 0.1) : rgb(0, 0, 0, 0.1); }
QColor textBackground() { return dark() ? rgb(0.12, 0.12, 0.12) : rgb(1, 1, 1); }

QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

QPixmap icon(const QString& name, QSize logicalSize, const QColor& tint, qreal dpr)
{
    // The pixmap is allocated in device pixels; with the ratio set on it, the drawing below stays
    // in logical units.
    QPixmap pixmap(logicalSize * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    if (QFile::exists(path)) {
        QSvgRenderer svg(path);
        QSizeF size = svg.defaultSize().scaled(logicalSize, Qt::KeepAspectRatio);
        svg.render(&painter, QRectF(QPointF((logicalSize.width() - size.width()) / 2,
                                            (logicalSize.height() - size.height()) / 2), size));
    } else {
        // No artwork: a plain ring keeps the place and the tint.
        painter.setPen(QPen(Qt::black, 1.4));
        painter.drawEllipse(QRectF(QPointF(0, 0), logicalSize).adjusted(2, 2, -2, -2));
    }
    // SourceIn keeps the alpha already drawn and replaces the colour, so only the artwork's shape
    // counts. The transparent fill above is what keeps the tint off the background.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), logicalSize), tint);
    return pixmap;
}

QIcon qicon(const QString& name, const QColor& tint)
{
    QIcon result;
    result.addPixmap(icon(name, QSize(16, 16), tint, 2.0));
    return result;
}

}  // namespace veltrona::MailboxStyle
