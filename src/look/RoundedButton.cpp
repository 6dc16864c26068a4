/*
 * Paints a push button by hand: a translucent rounded fill, an optional focus ring, then the
 * title. The size hint measures the title with the same font that painting uses, and the base
 * class supplies the pressed state.
 */
#include "look/RoundedButton.h"
#include "look/VeltronaAppearance.h"

#include "look/ClickAnimation.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace veltrona {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 5;

}  // namespace

RoundedButton::RoundedButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setFont(VeltronaFont::body());
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
}

QSize RoundedButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void RoundedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (looksDisabled(this))
        painter.setOpacity(0.45);
    // The fill of a hovered list row, stronger under the pointer and while pressed.
    QColor fill = VeltronaColors::quaternaryFill();
    // Pressed wins over hovered. A fill alpha of 0.05 becomes 0.11 while pressed and 0.08 under
    // the pointer; the cap keeps a stronger fill within the range setAlphaF accepts.
    const qreal strength = isDown() ? 2.2 : (underMouse() && isEnabled()) ? 1.6 : 1.0;
    fill.setAlphaF(float(std::min<qreal>(1.0, fill.alphaF() * strength)));
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    painter.setPen(VeltronaColors::primaryLabel());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace veltrona
