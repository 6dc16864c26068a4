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
    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace veltrona
