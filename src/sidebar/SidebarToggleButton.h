#pragma once

#include <QAbstractButton>

namespace veltrona {

// Shows or hides the sidebar: the sidebar icon in a 34 × 28 frame, a rounded quaternary fill
// while the pointer is over it, no pressed look. Its texts follow whether the sidebar is shown.
class SidebarToggleButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SidebarToggleButton(QWidget* parent = nullptr);

    // Whether the sidebar is shown now.
    void setSidebarShown(bool shown);
    bool sidebarShown() const { return shown_; }
    bool isHovered() const { return hovered_; }
    QString title() const;

    QSize sizeHint() const override { return {34, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateTexts();

    bool shown_ = true;
    bool hovered_ = false;
};

// The toggle as the window places it: 12 points from the leading edge, in a strip 48 high.
class SidebarToggleBlock final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarToggleBlock(QWidget* parent = nullptr);
    SidebarToggleButton* button() const { return button_; }

private:
    SidebarToggleButton* button_;
};

}  // namespace veltrona
