#pragma once

// The body of one received letter: its HTML page in a letter web view, or its plain text with
// the web links made clickable; and the grey placeholder shown while a body loads.

#include "letters/HTMLLetterView.h"
#include "model/MailRecords.h"
#include "model/MailWebLink.h"

#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

namespace veltrona {

// Grey bars in the shape of a short letter (and optionally of its header row).
class LetterSkeleton : public QWidget {
    Q_OBJECT

public:
    explicit LetterSkeleton(bool showsHeader, QWidget* parent = nullptr);

    bool showsHeader() const { return showsHeader_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The bars for a given width, from the top-left corner: what paintEvent draws.
    QList<QRectF> bars(qreal width) const;

    static constexpr qreal barHeight = 11;
    static constexpr qreal lineFractions[] = {0.26, 0.96, 0.88, 0.62, 0.84, 0.46};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool showsHeader_;
};

// Selectable plain text with its links; exactly as tall as its text at the current width.
class PlainLetterText : public QTextBrowser {
    Q_OBJECT

public:
    explicit PlainLetterText(const LinkedText& text, UrlOpener opener, QWidget* parent = nullptr);

    const LinkedText& linkedText() const { return text_; }
    // Where in the widget the link of that index is drawn (its first character).
    QRect linkRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The keys that page through a text are the pane's, as the wheel is.
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The text shows when it has the focus from the keyboard (it holds no caret to show it).
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void build();
    void fitHeight();
    int documentHeight() const;

    LinkedText text_;
    UrlOpener opener_;
};

// Chooses the HTML view or the plain text (with the preview caption) for one letter.
class LetterBody : public QWidget {
    Q_OBJECT

public:
    explicit LetterBody(const Letter& letter, UrlOpener opener = desktopUrlOpener(), QWidget* parent = nullptr);

    // A new HTML identity (or a change between HTML and text) starts over with a fresh view.
    void setLetter(const Letter& letter);

    // The HTML letter's name for assistive technology (its sender and date), given to the view
    // that shows it, also to the one a new identity brings.
    void setDocumentName(const QString& name);

    HTMLLetterView* htmlView() const { return html_; }
    PlainLetterText* plainText() const { return plain_; }
    QLabel* caption() const { return caption_; }

    static QString previewCaption();

private:
    void clear();

    void nameViews();

    UrlOpener opener_;
    QString documentName_;
    QPointer<HTMLLetterView> html_;
    QPointer<PlainLetterText> plain_;
    QPointer<QLabel> caption_;
    std::optional<std::pair<QString, bool>> plainShown_;  // text and preview flag on show
};

}  // namespace veltrona
