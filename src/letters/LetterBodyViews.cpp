/*
 * Draws a letter's body as an HTML view or as plain text with links, and paints grey bars to stand
 * for a body being loaded. LetterBody keeps the current view while the same content is set again,
 * and otherwise deletes its children and builds new ones. The plain text turns its string and link
 * ranges into a text document, then fixes its own height to that document's, so scrolling falls to
 * the widgets around it. Height therefore has to be measured again after each change of text,
 * width or font. The skeleton and the text both follow the dark mode signal.
 */
#include "letters/LetterBodyViews.h"

#include "look/ClickAnimation.h"
#include "look/EmojiText.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/WrappingLabel.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace veltrona {

namespace {

constexpr qreal stackSpacing = 11;
constexpr qreal headerRowHeight = 20;
constexpr qreal headerGap = 12;
constexpr qreal firstHeaderBar = 140;
constexpr qreal secondHeaderBar = 96;
constexpr qreal lineSpacing = 12;
constexpr qreal linePadding = 4;
constexpr qreal paragraphBreak = 10;
constexpr qreal barRadius = 4;
// Added between lines on top of the font's own line height, because build() uses it with
// LineDistanceHeight.
constexpr qreal textLineSpacing = 5;

}  // namespace

LetterSkeleton::LetterSkeleton(bool showsHeader, QWidget* parent) : QWidget(parent), showsHeader_(showsHeader)
{
    setAccessibleName(QStringLiteral("Chargement du message"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&AppearanceState::instance(), &AppearanceState::darkChanged, this, qOverload<>(&QWidget::update));
}

// Works from the top down with y as the running offset. sizeHint() adds up the same constants
// separately, so a change to the rows here has to be made there too.
QList<QRectF> LetterSkeleton::bars(qreal width) const
{
    QList<QRectF> result;
    qreal y = 0;
    if (showsHeader_) {
        // Both header bars keep their width while the row has room; below that they share it.
        const qreal room = std::max<qreal>(0, width - headerGap);
        // At width 400 the scale stays 1 and the second bar starts at 304. At width 200 the room
        // is 188, the scale about 0.8, and the bars shrink to about 111.5 and 76.5 with the gap of
        // 12 kept. Below 12 the room is 0, so both bars have no width.
        const qreal scale = std::min<qreal>(1, room / (firstHeaderBar + secondHeaderBar));
        const qreal first = firstHeaderBar * scale;
        const qreal second = secondHeaderBar * scale;
        const qreal barY = (headerRowHeight - barHeight) / 2;
        result << QRectF(0, barY, first, barHeight) << QRectF(width - second, barY, second, barHeight);
        y = headerRowHeight + stackSpacing;
    }
    y += linePadding;
    for (int i = 0; i < 6; ++i) {
        result << QRectF(0, y, width * lineFractions[i], barHeight);
        y += barHeight + lineSpacing;
        // A one-line greeting and two paragraphs.
        if (i == 0 || i == 3)
            y += paragraphBreak;
    }
    return result;
}

// Six bars (66), five gaps (60), two paragraph breaks (20) and the padding above and below (8)
// make 154, or 185 with the header row. The fixed vertical policy makes this the height the layout
// gives.
QSize LetterSkeleton::sizeHint() const
{
    qreal height = linePadding * 2 + 6 * barHeight + 5 * lineSpacing + 2 * paragraphBreak;
    if (showsHeader_)
        height += headerRowHeight + stackSpacing;
    return QSize(firstHeaderBar + headerGap + secondHeaderBar, static_cast<int>(std::ceil(height)));
}

void LetterSkeleton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (const QRectF& bar : bars(width()))
        path.addRoundedRect(bar, barRadius, barRadius);
    painter.fillPath(path, VeltronaColors::quaternaryFill());
}

PlainLetterText::PlainLetterText(const LinkedText& text, UrlOpener opener, QWidget* parent)
    : QTextBrowser(parent), text_(text), opener_(std::move(opener))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Left on, this would make the browser load a clicked link as its own document and replace the
    // letter. anchorClicked is emitted either way, and the handler below passes the link to the
    // opener.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // A stop of Tab (it walks the links): named for what it holds.
    setAccessibleName(QStringLiteral("Contenu du message"));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // The document only holds links that passed the rule; it is asked again all the same.
        if (const auto destination = MailWebLink::destination(url.toString(QUrl::FullyEncoded)); destination && opener_)
            opener_(*destination);
    });
    // The colours are written into the character formats of the document, so a new palette alone
    // would not recolour the text: it is built again.
    connect(&AppearanceState::instance(), &AppearanceState::darkChanged, this, [this] { build(); });
    build();
}

// Refills the document from text_, which stays unchanged, so it can run any number of times. Fonts
// and palette come first, the text next, and the height last.
void PlainLetterText::build()
{
    setFont(VeltronaFont::messageBody());
    document()->setDefaultFont(VeltronaFont::messageBody());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, VeltronaColors::primaryLabel());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Link, VeltronaColors::accentTeal());
    setPalette(palette);

    document()->clear();
    QTextCursor cursor(document());
    QTextBlockFormat block;
    block.setLineHeight(textLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat plain;
    plain.setForeground(VeltronaColors::primaryLabel());
    QTextCharFormat link = plain;
    link.setForeground(VeltronaColors::accentTeal());
    link.setAnchor(true);
    link.setFontUnderline(true);

    // Line breaks become paragraphs so each line keeps the same spacing.
    auto insertPlain = [&](QStringView piece, const QTextCharFormat& format) {
        // Splits at each line feed and drops carriage returns: "a\r\nb" gives the blocks "a" and
        // "b". An empty piece adds nothing, and a final line feed leaves an empty block at the
        // end.
        qsizetype start = 0;
        for (;;) {
            const qsizetype newline = piece.indexOf(u'\n', start);
            const QStringView line = piece.sliced(start, (newline < 0 ? piece.size() : newline) - start);
            cursor.insertText(line.toString().remove(u'\r'), format);
            if (newline < 0)
                break;
            cursor.insertBlock(block);
            start = newline + 1;
        }
    };
    // Alternates plain stretches and links, so the links must be in ascending order, without
    // overlap and within the text. With 20 characters and a link at 5 of length 10, the pieces are
    // 0 to 5, 5 to 15 and 15 to 20.
    qsizetype position = 0;
    for (const LinkedText::Link& each : text_.links) {
        insertPlain(QStringView(text_.text).sliced(position, each.start - position), plain);
        QTextCharFormat format = link;
        format.setAnchorHref(each.url.toString(QUrl::FullyEncoded));
        format.setToolTip(each.url.toString());
        insertPlain(QStringView(text_.text).sliced(each.start, each.length), format);
        position = each.start + each.length;
    }
    insertPlain(QStringView(text_.text).sliced(position), plain);
    VeltronaFont::keepCharacters(*document());
    EmojiText::mark(*document());
    // Measured after the two passes above, so that whatever they change in the layout counts in
    // the height.
    fitHeight();
}

int PlainLetterText::documentHeight() const
{
    return static_cast<int>(std::ceil(document()->size().height()));
}

void PlainLetterText::fitHeight()
{
    // The text wraps at this width, which decides the height. Before the viewport has a width, the
    // widget's own stands in.
    document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : width());
    // An empty letter still takes the height of one line.
    const int height = std::max(documentHeight(), fontMetrics().height());
    // Setting the height causes a resize, which calls this method again; the test ends that loop
    // once the height is settled. The minimum is compared as well, since a height that matches by
    // chance is not yet fixed.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    verticalScrollBar()->setValue(0);
}

QSize PlainLetterText::sizeHint() const
{
    return QSize(QTextBrowser::sizeHint().width(), std::max(documentHeight(), fontMetrics().height()));
}

QSize PlainLetterText::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

QRect PlainLetterText::linkRect(int index) const
{
    if (index < 0 || index >= text_.links.size())
        return {};
    // Each line break before the link became a block break (one position as well).
    QTextCursor cursor(document());
    // The document holds no carriage returns, so those before the link are subtracted: in "a\r\nb"
    // a link starting at 3 is at position 2.
    cursor.setPosition(static_cast<int>(text_.links[index].start - text_.text.first(text_.links[index].start).count(u'\r')));
    cursor.movePosition(QTextCursor::NextCharacter);
    // cursorRect() answers in viewport coordinates, while callers get widget coordinates.
    return cursorRect(cursor).translated(viewport()->pos());
}

void PlainLetterText::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void PlainLetterText::wheelEvent(QWheelEvent* event)
{
    // The text is always shown whole: the pane around it scrolls instead.
    passWheelToPage(this, event);
}

void PlainLetterText::keyPressEvent(QKeyEvent* event)
{
    // The text is always shown whole: moving through it is moving the pane, which is the parent's.
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        // Shift and Control combinations go to the pane too; with Alt or Meta the key stays with
        // the browser.
        if (!(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
            // An ignored key event is passed on by Qt to the parent widget.
            event->ignore();
            return;
        }
        break;
    default:
        break;
    }
    QTextBrowser::keyPressEvent(event);
}

void PlainLetterText::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    if (!showsFocusRing(this))
        return;
    QPainter painter(viewport());
    paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4);
}

// The ring is painted on the viewport, so gaining or losing the focus must repaint all of it.
void PlainLetterText::focusInEvent(QFocusEvent* event)
{
    QTextBrowser::focusInEvent(event);
    viewport()->update();
}

void PlainLetterText::focusOutEvent(QFocusEvent* event)
{
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

// A new font changes the text's height without a resize, so nothing else would trigger the
// measuring.
void PlainLetterText::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

LetterBody::LetterBody(const Letter& letter, UrlOpener opener, QWidget* parent)
    : QWidget(parent), opener_(std::move(opener))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLetter(letter);
}

QString LetterBody::previewCaption()
{
    return QStringLiteral("Aperçu de Gmail");
}

// Deletes at once. The QPointers then turn null by themselves, which the tests in setLetter() and
// nameViews() rely on, and deleting a null one does nothing.
void LetterBody::clear()
{
    delete html_;
    delete plain_;
    delete caption_;
}

void LetterBody::setLetter(const Letter& letter)
{
    if (letter.formatted) {
        // HTML letters are compared by id alone: the same id keeps the present view and its page.
        if (html_ && html_->mailID() == letter.formatted->id)
            return;
        clear();
        plainShown_.reset();
        html_ = new HTMLLetterView(*letter.formatted, opener_, this);
        layout()->addWidget(html_);
        nameViews();
        return;
    }
    // Plain letters are compared by text and preview flag, so the same text arriving without the
    // flag is rebuilt and loses its caption.
    if (plain_ && plainShown_ == std::pair(letter.text, letter.previewOnly))
        return;
    clear();
    plainShown_ = std::pair(letter.text, letter.previewOnly);
    if (letter.previewOnly) {
        caption_ = new QLabel(previewCaption(), this);
        caption_->setFont(VeltronaFont::caption());
        QPalette palette = caption_->palette();
        palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
        caption_->setPalette(palette);
        // With the label as context, the connection ends when clear() deletes it. The lambda holds
        // that label itself, because caption_ may point to another one later.
        connect(&AppearanceState::instance(), &AppearanceState::darkChanged, caption_, [label = caption_.data()] {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
            label->setPalette(palette);
        });
        layout()->addWidget(caption_);
    }
    plain_ = new PlainLetterText(MailWebLink::linkedText(letter.text), opener_, this);
    layout()->addWidget(plain_);
}

// The name is kept even while plain text is shown, and setLetter() hands it to the next HTML view.
void LetterBody::setDocumentName(const QString& name)
{
    documentName_ = name;
    nameViews();
}

void LetterBody::nameViews()
{
    // The plain text keeps its name as a stop of Tab; the HTML letter is a document of its own.
    if (html_ && html_->accessibleName() != documentName_)
        html_->setAccessibleName(documentName_);
}

}  // namespace veltrona
