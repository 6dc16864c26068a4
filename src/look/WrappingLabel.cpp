/*
 * Fits a read-only text edit into layouts that ask for height by width. setText() fills the
 * document and drops the cached measurement; heightForWidth() wraps a copy of the document and
 * remembers one width with its height, and sizeHint() builds on that. Once the widget has a real
 * width, resizeEvent() measures again and asks for a new layout if the height differs. Colour
 * changes pass through followPalette(), and the wheel goes to the enclosing scroll area.
 */
#include "look/WrappingLabel.h"

#include "look/EmojiText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace veltrona {

WrappingLabel::WrappingLabel(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // As a selectable label: the mouse gives it the focus (for copying), the Tab key does not.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followPalette();
}

void WrappingLabel::setText(const QString& text)
{
    // Null and empty strings compare equal, so the isNull() test lets a first setText("") through
    // to set everything up.
    if (text == text_ && !text_.isNull())
        return;
    text_ = text;
    setPlainText(text);
    EmojiText::mark(*document());
    // The cache knows only the width, so new text must void it; -1 never matches, as
    // heightForWidth() raises every width to at least 1.
    measuredWidth_ = -1;
    updateGeometry();
}

int WrappingLabel::heightForWidth(int width) const
{
    width = std::max(1, width);
    if (width == measuredWidth_)
        return measuredHeight_;
    // Laid out on a copy: the shown document keeps the width it is drawn at.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(width);
    measuredWidth_ = width;
    measuredHeight_ = int(std::ceil(copy->size().height()));
    return measuredHeight_;
}

QSize WrappingLabel::sizeHint() const
{
    const QSizeF natural = document()->documentLayout()->documentSize();
    const int width = int(std::ceil(document()->idealWidth()));
    // The shown document may still be wrapped narrower than its ideal width and so be taller; the
    // larger of the two heights keeps all its lines visible.
    return QSize(width, std::max(int(std::ceil(natural.height())), heightForWidth(width)));
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width: a word too long for it breaks.
    return QSize(fontMetrics().averageCharWidth() * 2, fontMetrics().height());
}

void WrappingLabel::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followPalette();
    if (event->type() == QEvent::FontChange) {
        measuredWidth_ = -1;
        updateGeometry();
    }
}

void WrappingLabel::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int height = heightForWidth(width());
    // updateGeometry() can bring another resize; asking only when the height changed lets that
    // exchange settle.
    if (height != laidOutHeight_) {
        laidOutHeight_ = height;
        updateGeometry();
    }
}

void WrappingLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->ignore();
}

bool passWheelToPage(QWidget* widget, QWheelEvent* event)
{
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            QWidget* viewport = area->viewport();
            QWheelEvent forwarded(viewport->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                                  event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                                  event->phase(), event->inverted(), event->source(), event->pointingDevice());
            // The original is accepted whatever the area does with the copy, so Qt does not also
            // pass it up through the parents and scroll twice.
            QCoreApplication::sendEvent(viewport, &forwarded);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

void WrappingLabel::wheelEvent(QWheelEvent* event)
{
    passWheelToPage(this, event);
}

void WrappingLabel::followPalette()
{
    // The text in the label's colour, over whatever stands behind it.
    QPalette colours = palette();
    const QColor ink = colours.color(QPalette::WindowText);
    // setPalette() sends a PaletteChange, which leads back here through changeEvent(); this test
    // ends that recursion.
    if (colours.color(QPalette::Text) == ink && colours.color(QPalette::Base) == Qt::transparent)
        return;
    colours.setColor(QPalette::Text, ink);
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
}

}  // namespace veltrona
