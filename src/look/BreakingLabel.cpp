#include "look/BreakingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <cmath>

namespace veltrona {

namespace {

// Lays `text` out in lines at most `width` wide, breaking inside a word only where it must; calls
// `line` with each line placed. Answers the height of the lines.
template <typename OnLine>
int layOut(const QString& text, const QFont& font, Qt::Alignment alignment, int width, OnLine&& line)
{
    QTextLayout layout(text, font);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const QFontMetricsF metrics(font);
    qreal top = 0;
    layout.beginLayout();
    for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
        next.setLineWidth(std::max(1, width));
        next.setPosition(QPointF(0, top));
        top += std::max(next.height(), metrics.lineSpacing());
    }
    layout.endLayout();
    line(layout);
    return static_cast<int>(std::ceil(top));
}

}  // namespace

BreakingLabel::BreakingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // Notices carry paths and other outside text: never read as markup.
    setTextFormat(Qt::PlainText);
}

bool BreakingLabel::breaks() const
{
    return wordWrap() && textFormat() == Qt::PlainText;
}

bool BreakingLabel::hasHeightForWidth() const
{
    return breaks() || QLabel::hasHeightForWidth();
}

int BreakingLabel::layoutHeight(int width) const
{
    if (measured_.width != width || measured_.text != text() || measured_.font != font()) {
        const int height = layOut(text(), font(), alignment(), width, [](const QTextLayout&) {});
        measured_ = Measure{text(), font(), width, height};
    }
    return measured_.height;
}

int BreakingLabel::heightForWidth(int width) const
{
    if (!breaks())
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * margin();
    return layoutHeight(inner) + margins.top() + margins.bottom() + 2 * margin();
}

QSize BreakingLabel::sizeHint() const
{
    if (!breaks())
        return QLabel::sizeHint();
    // As QLabel does: as wide as the text on one line, up to a width that keeps it readable.
    const QSize natural = QLabel::sizeHint();
    return {natural.width(), heightForWidth(natural.width())};
}

QSize BreakingLabel::minimumSizeHint() const
{
    if (!breaks())
        return QLabel::minimumSizeHint();
    const int width = 4 * fontMetrics().averageCharWidth() + contentsMargins().left() + contentsMargins().right()
                      + 2 * margin();
    return {width, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom() + 2 * margin()};
}

void BreakingLabel::paintEvent(QPaintEvent* event)
{
    if (!breaks()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setPen(isEnabled() ? palette().color(foregroundRole()) : palette().color(QPalette::Disabled, foregroundRole()));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    // The selection a selectable notice holds, drawn as the label would draw it.
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextLayout::FormatRange selected;
        selected.start = selectionStart();
        selected.length = static_cast<int>(selectedText().size());
        selected.format.setBackground(palette().brush(QPalette::Highlight));
        selected.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(selected);
    }
    layOut(text(), font(), horizontal, area.width(), [&](const QTextLayout& layout) {
        const qreal height = layout.boundingRect().height();
        qreal top = area.top();
        // Vertically as QLabel places its text: centred unless asked otherwise.
        if (alignment() & Qt::AlignBottom)
            top = area.bottom() + 1 - height;
        else if (!(alignment() & Qt::AlignTop))
            top = area.top() + (area.height() - height) / 2;
        layout.draw(&painter, QPointF(area.left(), std::max<qreal>(area.top(), top)), selections);
    });
}

}  // namespace veltrona
