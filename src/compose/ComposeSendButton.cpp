/*
 * Paints and drives the rounded send button, whose look rests on two values: highlight_ for the
 * hover overlay and press_ for the press. Hover, press and state changes choose a target and
 * either jump to it or start an animation, whose ticks store the value and ask for a repaint;
 * painting only reads them. Clicks from the mouse, Space or Return end in the clicked signal,
 * where canSend_ decides whether the action runs.
 */
#include "compose/ComposeSendButton.h"

#include "look/ClickAnimation.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaMotion.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace veltrona {

namespace {

constexpr double hoverOverlay = 0.12;

}  // namespace

ComposeSendButton::ComposeSendButton(bool canSend, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), canSend_(canSend), action_(std::move(action))
{
    setText(QStringLiteral("Envoyer"));
    setAccessibleName(text());
    setFont(VeltronaFont::body());
    setFocusPolicy(Qt::TabFocus);
    setEnabled(canSend_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (QVariantAnimation* motion : {&highlightMotion_, &pressMotion_}) {
        motion->setEasingCurve(VeltronaMotion::button().curve);
        motion->setDuration(VeltronaMotion::button().milliseconds);
    }
    connect(&highlightMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlight_ = value.toDouble();
        update();
    });
    connect(&pressMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        press_ = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &ComposeSendButton::followPress);
    connect(this, &QAbstractButton::released, this, &ComposeSendButton::followPress);
    // Being enabled is not enough here: setCanSend() can leave the button enabled while canSend_
    // is false, so a click is checked again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (canSend_ && action_)
            action_();
    });
}

void ComposeSendButton::setCanSend(bool canSend, bool busy)
{
    // Busy with the focus, it stays enabled (drawn as disabled, deaf to presses): disabled, it
    // would pass the focus to a control elsewhere for the time of the send.
    const bool enabled = canSend || (busy && hasFocus());
    // Both values are compared, because with canSend false the enabled state still depends on busy
    // and on the focus.
    if (canSend_ == canSend && isEnabled() == enabled)
        return;
    canSend_ = canSend;
    setEnabled(enabled);
    followHighlight();
    update();
}

QSize ComposeSendButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 16};
}

double ComposeSendButton::pressOpacity() const
{
    const SendPressStyle style{reduceMotion()};
    if (looksDisabled(this) || !canSend_)
        return style.opacity(false, false);
    // press_ blends between full opacity and the pressed one: 0.5 gives 1 - 0.15 * 0.5 = 0.925.
    return 1.0 - (1.0 - style.opacity(true, true)) * press_;
}

double ComposeSendButton::pressScale() const
{
    const SendPressStyle style{reduceMotion()};
    return 1.0 - (1.0 - style.scale(true)) * press_;
}

void ComposeSendButton::followHighlight()
{
    const double target = hovered_ && canSend_ ? hoverOverlay : 0.0;
    highlightMotion_.stop();
    // qFuzzyCompare is relative and of no use against zero, hence the 1 added to both sides.
    if (reduceMotion() || qFuzzyCompare(highlight_ + 1, target + 1)) {
        highlight_ = target;
        update();
        return;
    }
    // Starting from the current value lets a pointer that leaves halfway fade back from, say, 0.06
    // instead of jumping to 0.12 first.
    highlightMotion_.setStartValue(highlight_);
    highlightMotion_.setEndValue(target);
    highlightMotion_.start();
}

void ComposeSendButton::followPress()
{
    const bool pressed = isDown();
    const SendPressStyle style{reduceMotion()};
    pressMotion_.stop();
    // animates() is true only for a release with motion allowed, so the animation below has 0 as
    // its fixed end.
    if (!style.animates(pressed)) {
        press_ = pressed ? 1.0 : 0.0;
        update();
        return;
    }
    pressMotion_.setStartValue(press_);
    pressMotion_.setEndValue(0.0);
    pressMotion_.start();
}

void ComposeSendButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    followHighlight();
}

void ComposeSendButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    followHighlight();
}

bool pressOnReturn(QAbstractButton& button, QKeyEvent& event)
{
    // The keypad's Enter carries KeypadModifier, so that bit is masked out before asking for no
    // modifiers.
    const bool plain = (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain || (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter))
        return false;
    // A repeat from a held key is consumed without a click, so holding Return presses the button
    // once.
    if (!event.isAutoRepeat())
        button.click();
    event.accept();
    return true;
}

void ComposeSendButton::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own; Return and Enter press it too, but only while it has the focus.
    if (!pressOnReturn(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

void ComposeSendButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressOpacity());
    const double scale = pressScale();
    const QPointF centre = QRectF(rect()).center();
    // Scaling works around the origin, so the centre is moved there and back: the button shrinks
    // evenly on its four sides.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, VeltronaColors::accentTeal());
    if (highlight_ > 0)
        painter.fillPath(shape, QColor(255, 255, 255, int(highlight_ * 255)));
    painter.setFont(font());
    painter.setPen(AppearanceState::instance().dark() ? Qt::black : Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (showsFocusRing(this)) {
        // Inside the accent fill, in the label's colour: an accent ring would not show on it.
        painter.setPen(QPen(AppearanceState::instance().dark() ? Qt::black : Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 8, 8);
    }
}

}  // namespace veltrona
