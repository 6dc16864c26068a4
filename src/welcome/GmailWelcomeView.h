#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace veltrona {

class VeltronaIconLabel;
class WelcomeLetters;

// The filled, rounded connect button of the welcome screen. It darkens under the pointer and
// when pressed with it, and shrinks a little when pressed unless motion is reduced.
class GmailConnectButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GmailConnectButton(const QString& text, QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    QColor accent() const { return accent_; }
    bool hovered() const { return hovered_; }
    // The look the button is heading to (animations aside): the black overlay's opacity and the
    // scale about its centre.
    double targetOverlay() const;
    double targetScale() const;
    // The label's colour: black on the dark appearance's light accent, white on the light one's.
    QColor labelColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Room left around the rounded shape for its shadow.
    static constexpr int shadowMargin = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF shapeRect() const;
    void animateLook();
    const QImage& shadow();

    QColor accent_;
    bool hovered_ = false;
    double overlay_ = 0;
    double scale_ = 1;
    QVariantAnimation* animation_ = nullptr;
    QImage shadow_;
    QSize shadowSize_;
    QColor shadowColour_;
};

// A small indeterminate progress circle. It only turns while it is shown.
class WelcomeSpinner : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    bool turning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int step_ = 0;
};

// The screen shown while no account is connected: the animated letters, a greeting, and one
// action, connecting a Gmail account (or cancelling while that runs). It holds no logic: the host
// sets the state and answers the two signals.
class GmailWelcomeView : public QWidget {
    Q_OBJECT

public:
    explicit GmailWelcomeView(QWidget* parent = nullptr);

    void setAccent(QColor accent);
    void setConnecting(bool connecting);
    bool connecting() const { return connecting_; }
    void setNotice(std::optional<QString> notice);
    std::optional<QString> notice() const { return notice_; }

    // The parts, for the host and for tests.
    GmailConnectButton* connectButton() const { return connectButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    WelcomeSpinner* spinner() const { return spinner_; }
    VeltronaIconLabel* noticeLabel() const { return noticeLabel_; }
    WelcomeLetters* letters() const { return letters_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

Q_SIGNALS:
    void connectRequested();
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void applyColours();
    void placeLetters();
    void fitTexts();

    QColor accent_;
    bool connecting_ = false;
    std::optional<QString> notice_;

    QWidget* lettersSlot_ = nullptr;
    WelcomeLetters* letters_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* connectingBlock_ = nullptr;
    WelcomeSpinner* spinner_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QWidget* idleBlock_ = nullptr;
    GmailConnectButton* connectButton_ = nullptr;
    QWidget* noticeSpacer_ = nullptr;
    VeltronaIconLabel* noticeLabel_ = nullptr;
};

}  // namespace veltrona
