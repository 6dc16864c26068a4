#pragma once

#include "look/VeltronaMotion.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace veltrona {

// The compact composer's card over the whole window: a dimmed backdrop whose click asks the
// composer to close, and the card itself, min(W − 48, 568) × min(H − 64, 400), centred and
// moved up 20 points, with a rounded border and a shadow.
class CompactComposerOverlay final : public QWidget {
    Q_OBJECT

public:
    explicit CompactComposerOverlay(QWidget* parent = nullptr);

    // Puts the composer in the card; the card owns it from then on.
    void setComposer(QWidget* composer);
    QWidget* composer() const { return composer_; }
    QWidget* card() const { return card_; }
    // Where the card stands in an overlay of `size`.
    static QRect cardGeometry(QSize size);
    // Slides the card up 8 points while it fades in; nothing without a motion.
    void appear(const std::optional<VeltronaMotionCurve>& motion);
    bool appearing() const;
    // Takes the card away: it slides down 8 points while it and the backdrop fade, then the overlay
    // deletes itself with the composer; without a motion it goes at once. The closing composer
    // takes no more input.
    void disappear(const std::optional<VeltronaMotionCurve>& motion);
    bool leaving() const { return leaving_; }

Q_SIGNALS:
    void backdropClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QWidget* card_;
    QWidget* border_;
    QPointer<QWidget> composer_;
    QVariantAnimation* motion_;
    qreal progress_ = 1;
    bool leaving_ = false;
};

}  // namespace veltrona
