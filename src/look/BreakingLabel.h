#pragma once

#include <QLabel>

namespace veltrona {

// A plain-text label that, with word wrap on, also breaks a word too long for its width (a file's
// path in a notice) instead of letting it run past the edge: lines break between words where they
// can and inside a word only where they must. Its least width is a few characters, so a layout
// may narrow it and give it the height it then needs. Without word wrap it is a plain QLabel.
class BreakingLabel : public QLabel {
    Q_OBJECT

public:
    explicit BreakingLabel(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool breaks() const;
    // The text laid out in lines no wider than `width`; the height they take.
    int layoutHeight(int width) const;

    // The last height asked for, as layouts ask again and again.
    struct Measure {
        QString text;
        QFont font;
        int width = -1;
        int height = 0;
    };
    mutable Measure measured_;
};

}  // namespace veltrona
