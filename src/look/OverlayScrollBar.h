#pragma once

#include <QPointer>
#include <QScrollBar>

class QAbstractScrollArea;

namespace veltrona {

// A vertical scroll bar drawn over the trailing edge of a scroll area instead of beside its
// content: the content keeps the area's whole width whether or not it scrolls, so a centred page
// does not move sideways when it grows past the area's height. The area's own bar stays the one
// that holds the range and the position; this one only shows and moves it.
class OverlayScrollBar final : public QScrollBar {
public:
    explicit OverlayScrollBar(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    QPointer<QAbstractScrollArea> area_;
};

}  // namespace veltrona
