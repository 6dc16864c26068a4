#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

namespace veltrona {

// How the send button answers a press: faded when disabled, dimmed and slightly shrunk while
// pressed (no shrink under Reduce Motion); the release animates back, the press shows at once.
struct SendPressStyle {
    bool reduceMotion = false;

    double opacity(bool enabled, bool pressed) const { return !enabled ? 0.45 : pressed ? 0.85 : 1.0; }
    double scale(bool pressed) const { return pressed && !reduceMotion ? 0.97 : 1.0; }
    // Whether a change of the pressed state is animated.
    bool animates(bool pressed) const { return !pressed && !reduceMotion; }
};

// The "Envoyer" button of the composer, the inline reply and the feedback form. No keyboard
// shortcut sends: the button takes no focus and carries no shortcut.
class ComposeSendButton final : public QAbstractButton {
    Q_OBJECT

public:
    ComposeSendButton(bool canSend, std::function<void()> action, QWidget* parent = nullptr);

    void setCanSend(bool canSend);
    bool canSend() const { return canSend_; }
    bool hovered() const { return hovered_; }
    // The white overlay's strength now (0 or 0.12 once an animation ends).
    double highlight() const { return highlight_; }
    // The press: opacity and scale as drawn now.
    double pressOpacity() const;
    double pressScale() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void followHighlight();
    void followPress();

    bool canSend_;
    bool hovered_ = false;
    double highlight_ = 0;
    double press_ = 0;  // 0 released .. 1 pressed
    std::function<void()> action_;
    QVariantAnimation highlightMotion_;
    QVariantAnimation pressMotion_;
};

}  // namespace veltrona
