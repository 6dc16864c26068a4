#pragma once

#include <QAbstractButton>

namespace veltrona {

// The small icon button of rows, headers and panes: a 26 × 24 frame, a rounded highlight while
// hovered or pressed, drawn faded when disabled. Its text is the accessible name and tooltip
// unless the user of the button sets others.
class RowActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RowActionButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {26, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltrona
