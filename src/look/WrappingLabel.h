#pragma once

#include <QTextEdit>

class QWheelEvent;

namespace veltrona {

// Text shown whole inside a scrolling page: the wheel over it scrolls the nearest scroll area
// around `widget` instead. Returns false when there is none.
bool passWheelToPage(QWidget* widget, QWheelEvent* event);

// A label of several lines that breaks between words and, for a word longer than a line, inside
// the word (a label only breaks between words, and cuts such a word at its edge). Selectable with
// the mouse as a label is, drawn in the label's colour, as tall as its text at its width.
class WrappingLabel : public QTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Copying and selecting all, as a label; every other key goes on to the window.
    void keyPressEvent(QKeyEvent* event) override;
    // The text is always shown whole: the wheel scrolls the area around it.
    void wheelEvent(QWheelEvent* event) override;

private:
    void followPalette();

    QString text_;
    int laidOutHeight_ = -1;
    // The last height asked for, at that width.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

}  // namespace veltrona
