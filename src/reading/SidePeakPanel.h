#pragma once

#include "look/VeltronaMotion.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;

namespace veltrona {

// The bounds of the side-peak reading panel for a mail area `width` wide: at most 760 points or
// 60 % of the area, at least 400 points unless that exceeds the maximum.
struct SidePeakWidths {
    qreal minimum = 0;
    qreal maximum = 0;

    static SidePeakWidths forArea(qreal width);
    qreal clamp(qreal width) const { return qMax(minimum, qMin(maximum, width)); }
    // The width the panel opens at: the one the user chose, kept within the bounds, else the maximum.
    qreal reading(std::optional<qreal> chosen) const { return clamp(chosen.value_or(maximum)); }
};

// The 8-point strip at the panel's leading edge: dragging it towards the leading edge widens the
// panel one point per point of travel; assistive technology adjusts it by 20 points a step.
class SidePeakResizeHandle final : public QWidget {
    Q_OBJECT

public:
    explicit SidePeakResizeHandle(QWidget* parent = nullptr);

    // The width shown now and the bounds of the current layout.
    void setPanel(qreal readingWidth, SidePeakWidths bounds);
    qreal readingWidth() const { return readingWidth_; }
    SidePeakWidths bounds() const { return bounds_; }

    void increment() { Q_EMIT widthChosen(qMin(bounds_.maximum, readingWidth_ + 20)); }
    void decrement() { Q_EMIT widthChosen(qMax(bounds_.minimum, readingWidth_ - 20)); }
    QString accessibleValue() const;

Q_SIGNALS:
    // A width the user chose, already within the bounds.
    void widthChosen(qreal width);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct DragStart {
        qreal x;
        qreal width;
    };
    qreal readingWidth_ = 0;
    SidePeakWidths bounds_;
    std::optional<DragStart> dragStart_;
};

// The side-peak overlay over the whole mail area: a dimmed backdrop and, at the trailing edge, the
// panel holding the reading page or a side-peak composer above it. Shown only while it holds one.
class SidePeakPanel final : public QWidget {
    Q_OBJECT

public:
    explicit SidePeakPanel(QWidget* parent = nullptr);

    // The reading page of the open conversation, or none.
    void setReadingPage(QWidget* page);
    // A composer opened in side peak, or none; it covers the reading page, which stays alive.
    void setComposer(QWidget* composer);
    bool isShowingPanel() const { return reading_ || composer_; }

    // The width the user chose while this window lives (not saved anywhere).
    std::optional<qreal> chosenWidth() const { return chosenWidth_; }
    void setChosenWidth(std::optional<qreal> width);

    SidePeakWidths bounds() const { return SidePeakWidths::forArea(width()); }
    qreal readingWidth() const { return bounds().reading(chosenWidth_); }
    qreal panelWidth() const;
    QRect panelGeometry() const;
    SidePeakResizeHandle* handle() const { return handle_; }

    // The panel moves in from the trailing edge as the backdrop darkens; without a motion it is
    // there at once. Call after giving it its content.
    void slideIn(const std::optional<VeltronaMotionCurve>& motion);
    // The panel as it looks now moves out to the trailing edge as the backdrop clears; call
    // before taking its content away.
    void slideOut(const std::optional<VeltronaMotionCurve>& motion);
    bool sliding() const;

Q_SIGNALS:
    // A click on the dimmed backdrop: closes the conversation, or asks the composer to close.
    void backdropClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void relayout();
    void setProgress(qreal progress);

    QPointer<QWidget> reading_;
    QPointer<QWidget> composer_;
    QWidget* panel_;
    QWidget* separator_;
    SidePeakResizeHandle* handle_;
    std::optional<qreal> chosenWidth_;
    // 1 in place, 0 fully out at the trailing edge.
    qreal progress_ = 1;
    QVariantAnimation* motion_;
    // The picture of a panel on its way out.
    QLabel* leaving_;
};

}  // namespace veltrona
