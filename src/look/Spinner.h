#pragma once

#include <QWidget>

namespace veltrona {

// A small turning arc: the platform's small spinner.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size = 14, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

}  // namespace veltrona
