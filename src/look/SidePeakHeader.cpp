/*
 * Wraps the given content in a padded column and paints the background and bottom line behind it.
 */
#include "look/SidePeakHeader.h"

#include "look/VeltronaColors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace veltrona {

SidePeakHeader::SidePeakHeader(QWidget* content, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The extra pixel below is the divider's row, so the content never covers it.
    column->setContentsMargins(0, 12, 0, 13);
    column->setSpacing(0);
    column->addWidget(content);
}

void SidePeakHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), VeltronaColors::textBackground());
    painter.fillRect(QRect(0, height() - 1, width(), 1), VeltronaColors::separator());
}

}  // namespace veltrona
