#pragma once

#include <QWidget>

namespace veltrona {

// The header strip of a side-peak panel: its content with 12 points above and below, then a
// divider, on the text background.
class SidePeakHeader final : public QWidget {
    Q_OBJECT

public:
    explicit SidePeakHeader(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltrona
