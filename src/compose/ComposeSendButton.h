#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

class QKeyEvent;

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

// Return or Enter without modifiers on a focused send button: presses it (once per key, not on
// repeats) and is consumed. Any other key is left to the button.
bool pressOnReturn(QAbstractButton& button, QKeyEvent& event);

// The "Envoyer" button of the composer and the inline reply. No keyboard shortcut sends, but the
// button is in the Tab chain (a click leaves the focus where it was) and, once focused, Space or
// Return presses it, with the focus ring.
class ComposeSendButton final : public QAbstractButton {
    Q_OBJECT

public:
    ComposeSendButton(bool canSend, std::function<void()> action, QWidget* parent = nullptr);

    // `busy`: a send is under way; the button keeps the focus it has but takes no press.
    void setCanSend(bool canSend, bool busy = false);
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
    void keyPressEvent(QKeyEvent* event) override;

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
