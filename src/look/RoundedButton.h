#pragma once

#include <QPushButton>

namespace veltrona {

// A text button in the window's own style: a rounded, softly filled shape that darkens under the
// pointer and while pressed, its title in the window's text colour. Qt's default push button is a
// square bevel, a grey block on the dark palette.
class RoundedButton final : public QPushButton {
public:
    explicit RoundedButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int radius = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltrona
