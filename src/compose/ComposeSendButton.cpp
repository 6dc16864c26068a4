#include "compose/ComposeSendButton.h"

#include "app/VeltronaColors.h"

#include <QPainter>

namespace veltrona {

ComposeSendButton::ComposeSendButton(bool canSend, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), canSend_(canSend), action_(std::move(action))
{
    setText(QStringLiteral("Envoyer"));
    setEnabled(canSend_);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (canSend_ && action_)
            action_();
    });
}

void ComposeSendButton::setCanSend(bool canSend)
{
    canSend_ = canSend;
    setEnabled(canSend);
}

QSize ComposeSendButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 28, 28};
}

void ComposeSendButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VeltronaColors::accentTeal());
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace veltrona
