/*
 * Shows the composer as a card over a dimmed backdrop and moves it in and out. One progress value,
 * 0 for away and 1 for in place, drives the card's offset and opacity, the backdrop and the
 * shadow: the animation stores it, relayout() places the child widgets from it and paintEvent()
 * draws around them. Both directions share one animation object, so each run stops the previous
 * one first. Leaving is final, since the overlay then deletes itself.
 */
#include "app/CompactComposerOverlay.h"

#include "look/MailboxStyle.h"
#include "look/VeltronaColors.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veltrona {

namespace {

constexpr qreal cornerRadius = 16;

QPainterPath cardShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// The card's inner border, drawn over the composer and taking no clicks.
class CardBorder final : public QWidget {
public:
    explicit CardBorder(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = VeltronaColors::primaryLabel();
        line.setAlphaF(MailboxStyle::dark() ? 0.12f : 0.08f);
        painter.setPen(QPen(line, 1));
        // The half-point inset keeps the 1-point stroke inside the widget: at 100 points wide, the
        // line's centre runs from 0.5 to 99.5.
        painter.drawPath(cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

}  // namespace

CompactComposerOverlay::CompactComposerOverlay(QWidget* parent)
    : QWidget(parent), card_(new QWidget(this)), border_(new CardBorder(this)), motion_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_NoMousePropagation);
    card_->setAccessibleName(QStringLiteral("Rédaction"));
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        relayout();
        update();
    });
}

void CompactComposerOverlay::setComposer(QWidget* composer)
{
    if (composer_ == composer)
        return;
    if (composer_)
        composer_->deleteLater();
    composer_ = composer;
    if (composer) {
        card_->layout()->addWidget(composer);
        composer->show();
    }
}

QRect CompactComposerOverlay::cardGeometry(QSize size)
{
    // In a 1000 × 700 overlay the card is 568 × 400 at (216, 130). Below 48 points of width or 64
    // of height, that side becomes 0, not negative.
    const int width = qMax(0, qMin(size.width() - 48, 568));
    const int height = qMax(0, qMin(size.height() - 64, 400));
    return QRect((size.width() - width) / 2, (size.height() - height) / 2 - 20, width, height);
}

void CompactComposerOverlay::appear(const std::optional<VeltronaMotionCurve>& motion)
{
    motion_->stop();
    if (!motion) {
        progress_ = 1;
        relayout();
        return;
    }
    motion_->setEasingCurve(motion->curve);
    motion_->setDuration(motion->milliseconds);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    progress_ = 0;
    relayout();
    motion_->start();
}

void CompactComposerOverlay::disappear(const std::optional<VeltronaMotionCurve>& motion)
{
    // A second call would restart the fade and connect `finished` again. That signal is connected
    // only in this method, so the end of an entrance deletes nothing.
    if (leaving_)
        return;
    leaving_ = true;
    motion_->stop();
    // Clicks reach the screen below, and keys (Escape included) no longer reach the composer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    card_->setEnabled(false);
    if (!motion) {
        hide();
        deleteLater();
        return;
    }
    motion_->setEasingCurve(motion->curve);
    motion_->setDuration(motion->milliseconds);
    // Starts from the current progress: a card closed at 0.4 of its entrance fades from 0.4
    // without jumping to full opacity.
    motion_->setStartValue(progress_);
    motion_->setEndValue(0.0);
    connect(motion_, &QAbstractAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    motion_->start();
}

bool CompactComposerOverlay::appearing() const
{
    return !leaving_ && motion_->state() == QAbstractAnimation::Running;
}

void CompactComposerOverlay::resizeEvent(QResizeEvent*)
{
    relayout();
}

void CompactComposerOverlay::relayout()
{
    QRect card = cardGeometry(size());
    // The offset shrinks with progress: 8 points down at 0, 4 at 0.5, none at 1.
    card.translate(0, qRound(8 * (1 - progress_)));
    card_->setGeometry(card);
    border_->setGeometry(card);
    border_->raise();
    // The composer is clipped to the card's rounded corners.
    const QPolygon corners = cardShape(QRectF(QPointF(0, 0), QSizeF(card.size()))).toFillPolygon().toPolygon();
    // A mask is in the widget's own coordinates, hence the shape built at the origin rather than
    // at the card's position.
    card_->setMask(QRegion(corners));
    // Fading only while it comes in or goes: an effect renders the whole card through a pixmap.
    if (progress_ < 1) {
        // The effect is made on the first faded frame and reused by the next ones; the card owns
        // it, and setting a null effect deletes it.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card_->graphicsEffect());
        if (!fade) {
            fade = new QGraphicsOpacityEffect(card_);
            card_->setGraphicsEffect(fade);
        }
        fade->setOpacity(progress_);
    } else if (card_->graphicsEffect()) {
        card_->setGraphicsEffect(nullptr);
    }
}

void CompactComposerOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = MailboxStyle::dark();
    painter.setOpacity(progress_);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound((dark ? 0.28 : 0.16) * 255)));
    // The shadow: black, 24 points soft, 8 points below the card.
    const QRectF card = QRectF(card_->geometry()).translated(0, 8);
    const qreal strength = dark ? 0.32 : 0.18;
    constexpr int steps = 12;
    // Twelve nested shapes, largest first, build the softness by overlapping. The outermost
    // reaches 12 points beyond the card on each side with weight 1/12, the innermost 1 point with
    // weight 1. The weights add up to 6.5, so the factor 2/13 makes the alphas sum to `strength`.
    for (int i = steps; i >= 1; --i) {
        const qreal spread = 24.0 * i / steps;
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(strength * 2.0 / (steps + 1) * (1.0 - qreal(i - 1) / steps)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawPath(cardShape(card.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2)));
    }
    painter.setOpacity(1);
    painter.fillPath(cardShape(QRectF(card_->geometry())), VeltronaColors::windowBackground());
}

void CompactComposerOverlay::mousePressEvent(QMouseEvent* event)
{
    // The test uses the card's full rectangle, so a press in a clipped corner does not ask to
    // close.
    if (event->button() == Qt::LeftButton && !card_->geometry().contains(event->position().toPoint()))
        Q_EMIT backdropClicked();
    event->accept();
}

}  // namespace veltrona
