#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

namespace veltrona {

// The sidebar's search field: icon, text, and a trailing clear button (text present) or "/" keycap
// (empty and not focused). Return drops the focus; Escape empties the text, then drops the focus.
// The window hands every text change to the store's search.
class SearchField final : public QFrame {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool hasFieldFocus() const;
    void focusField();
    void dropFocus();

    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* clearButton() const { return clear_; }
    QLabel* keycap() const { return keycap_; }

Q_SIGNALS:
    void textChanged(const QString& text);
    // Return, or Escape on an empty field, lets the field go: the window gives the focus where
    // the user goes on. Taken by nobody, the field simply drops it.
    void leaving();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void leave();
    void recolour();
    void updateTrailing();

    QLabel* icon_;
    QLineEdit* edit_;
    QToolButton* clear_;
    QLabel* keycap_;
};

}  // namespace veltrona
