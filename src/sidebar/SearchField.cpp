/*
 * Draws a rounded search field and keeps its trailing widgets in step with the text and the focus.
 * The line edit holds the only copy of the text; a change to it, typed or set from code, passes
 * through one handler that refreshes the trailing widgets and then emits textChanged. Key presses
 * and focus changes are delivered to the line edit and not to this frame, so an event filter picks
 * them up. Return, and Escape on an empty field, both end in leave(), which announces the
 * departure before it gives up the focus.
 */
#include "sidebar/SearchField.h"

#include "look/MailboxStyle.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace veltrona {

namespace {

// The "/" hint: the key drawn on a small rounded cap, in the colours of the moment.
class Keycap final : public QLabel {
public:
    explicit Keycap(QWidget* parent) : QLabel(QStringLiteral("/"), parent) {}

protected:
    // Replaces QLabel's own painting; only its text, font and geometry are still used. The colours
    // are asked for at each paint, so the cap needs no palette of its own.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath cap;
        cap.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(cap, MailboxStyle::quaternaryFill(1.0));
        painter.setPen(MailboxStyle::secondaryLabel());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

SearchField::SearchField(QWidget* parent)
    : QFrame(parent), icon_(new QLabel(this)), edit_(new QLineEdit(this)), clear_(new QToolButton(this)),
      keycap_(new Keycap(this))
{
    setObjectName(QStringLiteral("searchField"));
    setMinimumHeight(36);
    setToolTip(QStringLiteral("Nom, adresse e-mail, objet ou contenu (/)"));
    setFont(MailboxStyle::font(MailboxStyle::Face::medium, 13));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);

    icon_->setFixedWidth(18);
    icon_->setAlignment(Qt::AlignCenter);
    VeltronaAccessibility::markDecorative(icon_);
    layout->addWidget(icon_);

    edit_->setFrame(false);
    edit_->setAutoFillBackground(false);
    edit_->setPlaceholderText(QStringLiteral("Rechercher"));
    edit_->setAccessibleName(QStringLiteral("Rechercher dans les e-mails"));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    layout->addWidget(edit_, 1);

    clear_->setAutoRaise(true);
    clear_->setToolTip(QStringLiteral("Effacer la recherche"));
    clear_->setAccessibleName(QStringLiteral("Effacer la recherche"));
    clear_->setIconSize(QSize(14, 14));
    // A click on the button must not take the focus from the line edit, which would send focus
    // events through the filter before the text is even cleared.
    clear_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(clear_);

    keycap_->setFixedSize(19, 20);
    keycap_->setAlignment(Qt::AlignCenter);
    keycap_->setFont(MailboxStyle::font(MailboxStyle::Face::medium, 12));
    keycap_->setObjectName(QStringLiteral("keycap"));
    // The hint repeats the field's tooltip; assistive technology is not told about it.
    VeltronaAccessibility::markDecorative(keycap_);
    layout->addWidget(keycap_);

    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The trailing widgets change before the signal goes out, so a listener finds them already
        // matching the text.
        updateTrailing();
        Q_EMIT textChanged(text);
    });
    connect(edit_, &QLineEdit::returnPressed, this, &SearchField::leave);
    connect(clear_, &QToolButton::clicked, this, [this] {
        // clear() emits textChanged at once: listeners hear of the empty text, and this button
        // hides, before the focus moves to the line edit.
        edit_->clear();
        focusField();
    });
    followAppearance(this, [this] { recolour(); });
    // No text or focus event has arrived yet, so the starting state is set by hand: empty and
    // unfocused, which shows the keycap and hides the clear button.
    updateTrailing();
}

QString SearchField::text() const
{
    return edit_->text();
}

void SearchField::setText(const QString& text)
{
    // QLineEdit::setText moves the cursor to the end and drops the selection and undo history,
    // even for equal text. Without this test, handing the same text back while the user edits in
    // the middle would make the cursor jump.
    if (edit_->text() != text)
        edit_->setText(text);
}

bool SearchField::hasFieldFocus() const
{
    return edit_->hasFocus();
}

void SearchField::focusField()
{
    edit_->setFocus(Qt::OtherFocusReason);
    updateTrailing();
}

void SearchField::dropFocus()
{
    edit_->clearFocus();
    updateTrailing();
}

void SearchField::leave()
{
    // Handed straight to where it goes: a focus dropped first would have a screen reader
    // announce the field once more on its way out.
    Q_EMIT leaving();
    // A directly connected listener may already have moved the focus elsewhere; only a focus still
    // held by the line edit is dropped.
    if (edit_->hasFocus())
        dropFocus();
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        // Escape is consumed in both cases, so the line edit does not handle it as well. With
        // "abc" in the field, the first press empties it and the second leaves.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (edit_->text().isEmpty())
                leave();
            else
                edit_->clear();
            return true;
        }
        // Qt updates its focus widget before it sends these events, so hasFocus() already gives
        // the new answer. The event still goes on to the line edit, which needs it for its cursor.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            updateTrailing();
    }
    return QFrame::eventFilter(watched, event);
}

// Both icons are rendered in a fixed colour, so they have to be made anew whenever the appearance
// changes.
void SearchField::recolour()
{
    const QColor secondary = MailboxStyle::secondaryLabel();
    icon_->setPixmap(MailboxStyle::icon(QStringLiteral("search"), QSize(16, 16), secondary, devicePixelRatioF()));
    clear_->setIcon(MailboxStyle::qicon(QStringLiteral("clearSearch"), secondary));
    // The text and the prompt in the current appearance's colours, on the field's own background.
    const QPalette current = QApplication::palette();
    // Starts from the line edit's own palette, so that roles not named below keep their values.
    QPalette text = edit_->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole role :
             {QPalette::Text, QPalette::PlaceholderText, QPalette::Highlight, QPalette::HighlightedText})
            text.setColor(group, role, current.color(group, role));
        // A transparent base lets the rounded fill painted by the frame show through behind the
        // text.
        text.setColor(group, QPalette::Base, Qt::transparent);
    }
    edit_->setPalette(text);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(background, MailboxStyle::quaternaryFill(0.65));
}

void SearchField::updateTrailing()
{
    // At most one of the two is visible: the clear button with text, the keycap when empty and
    // unfocused, neither when empty and focused.
    const bool empty = edit_->text().isEmpty();
    clear_->setVisible(!empty);
    keycap_->setVisible(empty && !edit_->hasFocus());
}

}  // namespace veltrona
