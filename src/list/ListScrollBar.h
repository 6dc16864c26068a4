#pragma once

#include <QRect>
#include <QScrollBar>

#include <optional>
#include <utility>

namespace veltrona {

// The list's scroll bar, drawn plainly: a handle on the list's background, chevrons in the line
// steps' places. The desktop style's bar is costly to paint, and it repaints on every frame of a
// scroll. Rows arriving below the visible part grow the range by a few points each, which in a
// long list leaves the handle where it was, pixel for pixel: the bar repaints only when what it
// shows moved.
class ListScrollBar final : public QScrollBar {
public:
    explicit ListScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The handle's rectangle, and whether the bar can move at all.
    std::pair<QRect, bool> picture() const;

    std::optional<std::pair<QRect, bool>> painted_;
};

}  // namespace veltrona
