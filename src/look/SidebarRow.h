#pragma once

#include "look/VeltronaIcon.h"

#include <QAbstractButton>

class QPainter;

namespace veltrona {

// Draws `text` in the painter's font at most `maxLines` lines, vertically centred in `rect`, the
// last line ending with "…" when the text is longer.
void drawLimitedText(QPainter& painter, const QRect& rect, const QString& text, int maxLines);

// A selectable row of the sidebar (and of the account menu): icon and title, a rounded
// background in the accent while selected, the quaternary fill while hovered.
class SidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    SidebarRow(VeltronaIcon icon, const QString& title, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    VeltronaIcon icon() const { return icon_; }
    void setIcon(VeltronaIcon icon);
    void setTitle(const QString& title);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect textRect(int width) const;

    VeltronaIcon icon_;
    bool selected_ = false;
    bool hovered_ = false;
};

}  // namespace veltrona
