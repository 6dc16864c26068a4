/*
 * Lets the user type recipients and offers matching contacts in a list below the line. The editor
 * reports text and selection to the field and offers it the plain navigation keys before normal
 * handling. The field turns text and selection into an input, asks the mailbox for contacts and
 * reuses the list's rows to show them; a click or Enter on a highlighted row inserts that address.
 * Text, selection, highlight and dismissal live in the field, and refresh() derives the list from
 * them, so a change to any of them has to be followed by it. In the compact form the list is a
 * child of the window, so the field must place, hide and delete it itself.
 */
#include "compose/RecipientField.h"

#include "look/KeyPressClaim.h"
#include "look/OutsideText.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "model/MailAddress.h"
#include "model/MailSendError.h"
#include "model/TextDirection.h"
#include "store/Mailbox.h"

#include <QApplication>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

namespace veltrona {

int plainLineEditHeight(const QLineEdit& field)
{
    // The line and the line edit's own margin of one point above and below it; the style's panel
    // would add a frame's room even with no frame drawn.
    return std::max(field.minimumHeight(), field.fontMetrics().height() + 2);
}

void alignPlainLineEditText(QLineEdit& field)
{
    // A line edit insets its text horizontally by a small margin of its own; the negative margin
    // pulls the text back towards the widget's left edge.
    field.setTextMargins(-2, 0, 0, 0);
}

std::optional<RecipientKey> recipientKey(const QKeyEvent& event)
{
    // Only these four modifiers count, so Enter on the numeric keypad, which carries a keypad
    // flag, still matches. With Shift or Ctrl held the key keeps its usual meaning.
    const Qt::KeyboardModifiers held = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier
                                                            | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::NoModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Tab:
        return RecipientKey::tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return RecipientKey::enter;
    case Qt::Key_Escape:
        return RecipientKey::escape;
    case Qt::Key_Up:
        return RecipientKey::upArrow;
    case Qt::Key_Down:
        return RecipientKey::downArrow;
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// RecipientEditor

RecipientEditor::RecipientEditor(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    alignPlainLineEditText(*this);
    setFont(VeltronaFont::face("SFProText-Regular", 13, TextStyle::fixed));
    setMinimumHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // textEdited comes from the user's edits and not from setText, so text written by the program
    // never starts the reports.
    connect(this, &QLineEdit::textEdited, this, [this] {
        editingBegan_ = true;
        report();
    });
    // Cursor moves count only after the first edit since the field gained focus. Merely clicking
    // or tabbing into a filled field therefore opens no suggestions.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        if (editingBegan_)
            report();
    });
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        if (editingBegan_)
            report();
    });
}

QSize RecipientEditor::sizeHint() const
{
    return {QLineEdit::sizeHint().width(), plainLineEditHeight(*this)};
}

QSize RecipientEditor::minimumSizeHint() const
{
    return {QLineEdit::minimumSizeHint().width(), plainLineEditHeight(*this)};
}

// Without a selection the result is an empty range at the cursor, so callers handle one form for
// both.
TextRange RecipientEditor::selectionRange() const
{
    if (hasSelectedText())
        return {selectionStart(), selectionLength()};
    return {cursorPosition(), 0};
}

// Replaces the text without reporting it back. If the text is already equal, cursor and selection
// are left alone, even when a selection was passed.
void RecipientEditor::writeText(const QString& text, std::optional<TextRange> selection)
{
    if (this->text() == text)
        return;
    updating_ = true;
    setText(text);
    // With no selection given, the cursor stays where setText puts it, at the end.
    if (selection) {
        if (selection->length > 0)
            setSelection(int(selection->location), int(selection->length));
        else
            setCursorPosition(int(selection->location));
    }
    updating_ = false;
}

std::optional<RecipientKey> RecipientEditor::filtered(QKeyEvent* event) const
{
    // An input method's composition owns every key until it commits.
    if (composing_ || !hasFocus() || !handleKey)
        return std::nullopt;
    return recipientKey(*event);
}

bool RecipientEditor::event(QEvent* event)
{
    // The field's rules run before the line edit and before the window's shortcuts (Escape
    // closes the composer only once the list is gone).
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        // Handled here and not in keyPressEvent, because Tab is used up for moving the focus
        // before it would get there. A key the field declines at the shortcut override can be
        // offered once more as the key press.
        auto* key = static_cast<QKeyEvent*>(event);
        if (const std::optional<RecipientKey> which = filtered(key)) {
            if (handleKey(*which, text(), selectionRange())) {
                // Handled at the override: the press that follows is spent too, also when the
                // focus moved on meanwhile.
                claimKeyPress(*key);
                key->accept();
                return true;
            }
        }
    }
    return QLineEdit::event(event);
}

void RecipientEditor::inputMethodEvent(QInputMethodEvent* event)
{
    // The preedit text is empty once the composition is committed or abandoned, which gives the
    // keys back to the field.
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void RecipientEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The next visit starts afresh: cursor moves stay silent until something is typed again.
    editingBegan_ = false;
    composing_ = false;
    // A missing selection tells the field that nobody is typing here, which leaves it without an
    // input and so closes the list.
    if (edited)
        edited(text(), std::nullopt);
}

void RecipientEditor::report()
{
    if (updating_ || !edited)
        return;
    edited(text(), selectionRange());
}

// ---------------------------------------------------------------------------------------------
// The list

namespace {

// The address line (the name line is the fields' label font); made once, as every row of every
// key draws with them.
const QFont& suggestionAddressFont()
{
    static const QFont font = VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout);
    return font;
}

}  // namespace

RecipientSuggestionRow::RecipientSuggestionRow(RecipientContact contact, RecipientField& field, QWidget* parent)
    : QAbstractButton(parent), contact_(std::move(contact)), field_(field)
{
    // A click must not take the focus from the editor. Losing it would clear the field's
    // selection, and insert() would then find no place for the address.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(contact_.address);
    setAccessibleName(contact_.name ? *contact_.name + QStringLiteral(", ") + contact_.address : contact_.address);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { field_.insert(contact_); });
}

void RecipientSuggestionRow::setContact(RecipientContact contact)
{
    if (contact == contact_)
        return;
    // The height depends only on whether there is a name line, so swapping one named contact for
    // another needs a repaint but no new layout.
    const bool heightChanges = contact.name.has_value() != contact_.name.has_value();
    contact_ = std::move(contact);
    setToolTip(contact_.address);
    setAccessibleName(contact_.name ? *contact_.name + QStringLiteral(", ") + contact_.address : contact_.address);
    if (heightChanges)
        updateGeometry();
    update();
}

QSize RecipientSuggestionRow::sizeHint() const
{
    // The 8 is the 4 above and below that paintEvent leaves free, and the 1 is the gap between the
    // lines. With an address line of 15 and a name line of 16 the row is 15 + 8 + 16 + 1 = 40
    // high; without a name it is 23.
    int height = QFontMetrics(suggestionAddressFont()).height() + 8;
    if (contact_.name)
        height += QFontMetrics(VeltronaFont::fieldLabel()).height() + 1;
    return {160, height};
}

void RecipientSuggestionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString id = contact_.id();
    // The keyboard highlight and the pointer's hover can be on different rows. On the same row the
    // highlight wins, with the stronger fill.
    const bool highlighted = field_.highlighted() == id;
    if (highlighted || field_.hovered() == id) {
        QColor fill = VeltronaColors::accentTeal();
        fill.setAlphaF(highlighted ? 0.18 : 0.10);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, fill);
    }
    const QRect content = rect().adjusted(8, 4, -8, -4);
    int y = content.top();
    if (contact_.name) {
        // Font choice, eliding and drawing all use this one cleaned string, so the measured text
        // is the text that is drawn.
        const QString name = direction::withoutOverrides(*contact_.name);
        const QFont nameFont = VeltronaFont::forMailText(VeltronaFont::fieldLabel(), name);
        const QFontMetrics metrics(nameFont);
        painter.setFont(nameFont);
        painter.setPen(VeltronaColors::primaryLabel());
        painter.drawText(QRect(content.left(), y, content.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         OutsideText::elided(name, QFontMetricsF(nameFont), Qt::ElideRight, content.width()));
        y += metrics.height() + 1;
    }
    const QFont& addressFont = suggestionAddressFont();
    const QFontMetrics metrics(addressFont);
    painter.setFont(addressFont);
    // An address standing alone is the row's main line and takes the primary colour; under a name
    // it steps back.
    painter.setPen(contact_.name ? VeltronaColors::secondaryLabel() : VeltronaColors::primaryLabel());
    // Cutting in the middle keeps both the start of the address and the end of its domain
    // readable.
    painter.drawText(QRect(content.left(), y, content.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(contact_.address, Qt::ElideMiddle, content.width()));
}

void RecipientSuggestionRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    field_.setHovered(contact_.id());
}

void RecipientSuggestionRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    // The pointer may already have entered another row, whose hover must not be wiped by this one
    // leaving.
    if (field_.hovered() == contact_.id())
        field_.setHovered(std::nullopt);
}

RecipientSuggestionList::RecipientSuggestionList(bool floating, QWidget* parent) : QFrame(parent), floating_(floating)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Suggestions de destinataires"));
    auto* layout = new QVBoxLayout(this);
    // A floating list draws its own shadow in a margin around the card.
    const int m = floating ? shadowMargin : 0;
    // The rows keep 3 from the card's edge. A floating list adds the shadow's margin on all sides
    // and the shadow's offset at the bottom, so these sums must stay in step with card().
    layout->setContentsMargins(3 + m, 3 + m, 3 + m, 3 + m + (floating ? shadowOffset : 0));
    layout->setSpacing(0);
}

QRectF RecipientSuggestionList::card() const
{
    const int m = floating_ ? shadowMargin : 0;
    // The extra half point keeps the one-point outline on whole pixels.
    return QRectF(rect()).adjusted(m + 0.5, m + 0.5, -m - 0.5, -m - (floating_ ? shadowOffset : 0) - 0.5);
}

QList<RecipientSuggestionRow*> RecipientSuggestionList::rows() const
{
    // Children come in the order they were added. refresh() appends and removes rows only at the
    // end, so this is also the order on screen.
    return findChildren<RecipientSuggestionRow*>(Qt::FindDirectChildrenOnly);
}

QPixmap RecipientSuggestionList::drawCard(const CardLook& look) const
{
    // The pixmap is sized in device pixels: a list of 200 by 100 at a ratio of 2 needs 400 by 200.
    // Setting the ratio afterwards lets the drawing keep using widget coordinates.
    QPixmap pixmap(look.size * look.ratio);
    pixmap.setDevicePixelRatio(look.ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = this->card();
    if (floating_) {
        // A soft shadow below the card: rings of fading black (a blur effect costs milliseconds
        // per frame).
        painter.setPen(Qt::NoPen);
        const QRectF below = card.translated(0, shadowOffset);
        // Drawn from the outermost ring inwards; the rings overlap, so the shadow darkens towards
        // the card. If the margin were 9, ring 9 would have a fade of 0.1 and an alpha of 0, and
        // ring 1 a fade of 0.9 and an alpha of int(45.9 * 0.81 / 3) = 12.
        for (int ring = shadowMargin; ring >= 1; --ring) {
            const double fade = 1.0 - double(ring) / double(shadowMargin + 1);
            painter.setBrush(QColor(0, 0, 0, int(0.18 * 255 * fade * fade / 3.0)));
            painter.drawRoundedRect(below.adjusted(-ring, -ring, ring, ring), 6 + ring, 6 + ring);
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    painter.fillPath(shape, look.dark ? Qt::black : Qt::white);
    // Only the outline: drawPath would fill again with the shadow's brush and grey the card.
    painter.strokePath(shape, QPen(QColor::fromRgba(look.outline), 1));
    return pixmap;
}

void RecipientSuggestionList::paintEvent(QPaintEvent*)
{
    const CardLook look{size(), devicePixelRatioF(), AppearanceState::instance().dark(),
                        VeltronaColors::quaternaryFill().rgba()};
    // The card is redrawn only when size, pixel ratio, appearance or outline colour changed;
    // repaints for a moving highlight reuse the pixmap. Whatever else drawCard() comes to depend
    // on must join CardLook, or a stale card stays on screen.
    if (cardPixmap_.isNull() || !(look == cardLook_)) {
        cardPixmap_ = drawCard(look);
        cardLook_ = look;
    }
    QPainter(this).drawPixmap(0, 0, cardPixmap_);
}

// ---------------------------------------------------------------------------------------------
// RecipientField

namespace {

// Awaits the address book's preparation; the store may go meanwhile.
QCoro::Task<void> prepareBook(QPointer<Mailbox> store)
{
    // The weak pointer is taken by value, so the coroutine has its own copy after prepare() has
    // returned.
    if (!store)
        co_return;
    try {
        co_await store->prepareRecipientSuggestions();
    } catch (...) {
        // The book stays as it is; suggestions simply lack what could not be loaded.
    }
}

}  // namespace

RecipientField::RecipientField(Mailbox& mailbox, Options options, QWidget* parent)
    : QWidget(parent), mailbox_(&mailbox), options_(std::move(options))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(5);
    editor_ = new RecipientEditor(this);
    editor_->setAccessibleName(options_.label);
    if (options_.placeholder)
        editor_->setPlaceholderText(*options_.placeholder);
    else if (!options_.isCompact)
        editor_->setPlaceholderText(QStringLiteral("Adresses séparées par des virgules"));
    layout_->addWidget(editor_);
    // Focusing the field as a whole, as a host or the tab order may do, lands in the editor.
    setFocusProxy(editor_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    editor_->edited = [this](const QString& text, std::optional<TextRange> selection) { edit(text, selection); };
    editor_->handleKey = [this](RecipientKey key, const QString& text, TextRange selection) {
        return handleKey(key, text, selection);
    };

    // In the compact form the list floats over whatever lies below, in the window; otherwise it
    // sits under the field and pushes the rows below down.
    if (options_.isCompact) {
        // Created without a parent, since the field may not be in its final window yet;
        // placeList() moves the list into the window before it is first shown.
        list_ = new RecipientSuggestionList(true, nullptr);
        floating_ = list_;
    } else {
        list_ = new RecipientSuggestionList(false, this);
        layout_->addWidget(list_);
    }
    list_->hide();

    // A store change can alter both whether the address book needs preparing and which contacts
    // match, so both steps run, preparation first.
    connect(&mailbox, &Mailbox::changed, this, [this] {
        prepare();
        refresh();
    });
}

RecipientField::~RecipientField()
{
    // The floating list lives in the window; it goes with the field unless the window took it.
    if (options_.isCompact && floating_)
        delete floating_.data();
}

void RecipientField::setText(const QString& text, std::optional<TextRange> selection)
{
    // Both copies are compared, so a call that only repeats what the field already holds costs
    // nothing and leaves the cursor in place.
    if (text == text_ && editor_->text() == text)
        return;
    text_ = text;
    // Only an editor in use receives the selection. No textEdited is emitted here, so an owner
    // writing its own value does not hear it back.
    if (editor_->hasFocus())
        editor_->writeText(text, selection);
    else if (editor_->text() != text)
        editor_->writeText(text, std::nullopt);
    refresh();
}

void RecipientField::setExcludedAddresses(const QStringList& addresses)
{
    if (options_.excludedAddresses == addresses)
        return;
    options_.excludedAddresses = addresses;
    refresh();
}

bool RecipientField::storeReady() const
{
    return mailbox_ && !mailbox_->connecting() && !mailbox_->restoring();
}

std::optional<RecipientInput> RecipientField::input(const QString& text, std::optional<TextRange> selection) const
{
    // No selection means the editor has lost the focus, and without a cursor there is no address
    // being typed to complete.
    if (!selection)
        return std::nullopt;
    return RecipientInput::make(text, *selection, options_.excludedAddresses);
}

QList<RecipientContact> RecipientField::suggestionsFor(const std::optional<RecipientInput>& input) const
{
    // Each of these conditions alone empties the list: a disabled field, a list dismissed by the
    // user, no input, or a mailbox that is absent, connecting or restoring.
    if (!isEnabled() || dismissed_ || !input || !storeReady())
        return {};
    return mailbox_->recipientSuggestions(*input);
}

QList<RecipientContact> RecipientField::suggestions() const
{
    return suggestionsFor(input(text_, selection_));
}

bool RecipientField::suggestionsShown() const
{
    return list_->isVisible();
}

void RecipientField::edit(const QString& text, std::optional<TextRange> selection)
{
    // A cursor move with unchanged text still passes, because the suggestions depend on where the
    // cursor stands.
    if (text == text_ && selection == selection_)
        return;
    const bool changed = text != text_;
    // Stored before the signal goes out: an owner that answers with setText() and the same text
    // then finds nothing to do.
    text_ = text;
    selection_ = selection;
    // An edit or cursor move starts a new search, so the old highlight goes and a list closed by
    // Escape may open again.
    highlighted_.reset();
    dismissed_ = false;
    if (changed)
        Q_EMIT textEdited(text);
    refresh();
}

// The return value says whether the key is used up; on false it goes on to the line edit and the
// window. Text and selection come from the editor at the moment of the key, not from the stored
// copies.
bool RecipientField::handleKey(RecipientKey key, const QString& text, TextRange selection)
{
    if (!isEnabled())
        return false;
    // Tab is consumed even when no advanceFocus is set, and it never picks a suggestion.
    if (key == RecipientKey::tab) {
        if (advanceFocus)
            advanceFocus();
        return true;
    }
    const QList<RecipientContact> rows = suggestionsFor(input(text, selection));
    std::optional<qsizetype> current;
    // The highlight is stored as a contact's identity and looked up again here. If that contact is
    // no longer among the rows, nothing counts as highlighted.
    if (highlighted_) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].id() == *highlighted_) {
                current = i;
                break;
            }
        }
    }
    switch (key) {
    case RecipientKey::enter:
        if (current) {
            insert(rows[*current]);
            return true;
        }
        // Parsed only to see whether it throws. Recipients that parse move the focus on; otherwise
        // the key is declined and the focus stays.
        try {
            MailAddress::recipients(text);
        } catch (const MailSendError&) {
            return false;
        }
        if (advanceFocus)
            advanceFocus();
        return true;
    case RecipientKey::escape:
        // With no list to close, Escape is left to the window. A first press therefore closes the
        // suggestions and a second one reaches the composer.
        if (rows.isEmpty())
            return false;
        highlighted_.reset();
        dismissed_ = true;
        refresh();
        return true;
    case RecipientKey::upArrow:
    case RecipientKey::downArrow: {
        if (rows.isEmpty())
            return false;
        // The ends do not wrap. With three rows and no highlight, Up gives max(3, 1) - 1 = 2, the
        // last row, and Down gives 0. From row 0, Up gives max(0, 1) - 1 = 0, and from row 2, Down
        // gives min(3, 2) = 2.
        const qsizetype index = key == RecipientKey::upArrow
            ? std::max<qsizetype>(current.value_or(rows.size()), 1) - 1
            : std::min<qsizetype>(current ? *current + 1 : 0, rows.size() - 1);
        highlighted_ = rows[index].id();
        refresh();
        return true;
    }
    case RecipientKey::tab:
        break;
    }
    return false;
}

// The contact may be owned by a row that the refresh inside edit() refills or deletes, so it must
// not be read after that call.
void RecipientField::insert(const RecipientContact& contact)
{
    const std::optional<RecipientInput> current = input(text_, selection_);
    if (!current)
        return;
    const RecipientInput::Insertion insertion = current->inserting(contact.address, !options_.isCompact);
    // writeText() is silent, so edit() has to follow with the same values to store them and tell
    // the owner.
    editor_->writeText(insertion.text, insertion.selection);
    edit(insertion.text, insertion.selection);
    // Set after edit(), which clears it; set earlier, the list could open again right after the
    // choice.
    dismissed_ = true;
    refresh();
}

void RecipientField::setHovered(std::optional<QString> address)
{
    if (hovered_ == address)
        return;
    hovered_ = std::move(address);
    // Both the row that lost the hover and the one that gained it have to be repainted.
    for (RecipientSuggestionRow* row : list_->rows())
        row->update();
}

void RecipientField::refresh()
{
    const QList<RecipientContact> rows = suggestions();
    if (rows != shown_) {
        shown_ = rows;
        // Rows are kept and given their new contact: typing only changes what they show.
        QList<RecipientSuggestionRow*> existing = list_->rows();
        // Surplus rows are deleted at once and not later, so the list's size hint, read below for
        // placing, no longer counts them.
        while (existing.size() > rows.size())
            delete existing.takeLast();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i < existing.size()) {
                existing[i]->setContact(rows[i]);
            } else {
                auto* row = new RecipientSuggestionRow(rows[i], *this, list_);
                list_->layout()->addWidget(row);
                // A child added to a parent that is already visible starts hidden, and a layout
                // leaves hidden widgets out of its size hint.
                row->show();
            }
        }
    }
    // The description follows the highlight: a row repaints only when its highlight changed (a
    // new contact repaints it on its own).
    for (RecipientSuggestionRow* row : list_->rows()) {
        const QString description = highlighted_ == row->contact().id() ? QStringLiteral("sélectionné") : QString();
        if (row->accessibleDescription() != description) {
            row->setAccessibleDescription(description);
            row->update();
        }
    }
    // The field's own visibility is asked because a floating list belongs to the window and would
    // not disappear along with the field.
    const bool show = !rows.isEmpty() && isVisible();
    if (!show) {
        hovered_.reset();
        list_->hide();
        return;
    }
    // Placed before it is shown, so it never appears at an old position; raised because it must
    // lie over its siblings in the window.
    placeList();
    list_->show();
    list_->raise();
}

void RecipientField::placeList()
{
    if (!options_.isCompact)
        return;
    QWidget* host = window();
    // Covers the first use and a field that has moved to another window. Coordinates below are
    // relative to this host, so the parent has to be right first.
    if (list_->parentWidget() != host) {
        list_->setParent(host);
        list_->hide();
    }
    const int m = RecipientSuggestionList::shadowMargin;
    const QPoint origin = editor_->mapTo(host, QPoint(0, 23));
    // Shifted and widened by the shadow's margin so that the card, not the shadow, lines up with
    // the editor. With a margin of 10, an editor at x 40 and 200 wide gives a list at x 30 and 220
    // wide.
    list_->setGeometry(origin.x() - m, origin.y() - m, editor_->width() + 2 * m, list_->sizeHint().height());
}

void RecipientField::prepare()
{
    if (!mailbox_ || !isVisible())
        return;
    const bool ready = mailbox_->connected() && !mailbox_->restoring() && !mailbox_->connecting();
    // The mailbox signals many changes; preparation runs again only when readiness flips, or on
    // the first call after the field was shown, when preparedFor_ is empty.
    if (preparedFor_ == ready)
        return;
    preparedFor_ = ready;
    prepareBook(mailbox_);
}

void RecipientField::focusOnAppearance()
{
    if (focusedOnAppearance_ || !options_.autofocus || !isVisible() || !isEnabled())
        return;
    if (!editor_->hasFocus())
        editor_->setFocus(Qt::OtherFocusReason);
    // Counted as done only when the focus really arrived. In an inactive window it has not, and
    // the flag stays clear so that the window's activation tries again.
    if (window()->isActiveWindow() && editor_->hasFocus())
        focusedOnAppearance_ = true;
}

void RecipientField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The field can be shown again in another window, so the filter moves along and the old window
    // stops reporting here.
    if (watchedWindow_ != window()) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    prepare();
    if (options_.autofocus && !focusedOnAppearance_) {
        // Deferred to the next turn of the event loop, when the show has run its course. With the
        // field as context, the call is dropped if the field is deleted first.
        QTimer::singleShot(0, this, [this] { focusOnAppearance(); });
    }
    refresh();
}

void RecipientField::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Forgotten so that the next show prepares the address book again, even if the mailbox's state
    // is the same.
    preparedFor_.reset();
    list_->hide();
    hovered_.reset();
}

void RecipientField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A disabled field offers no suggestions, so the list closes on disabling and can return on
    // enabling.
    if (event->type() == QEvent::EnabledChange)
        refresh();
}

void RecipientField::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A floating list is outside the field's layout and does not follow it by itself; for the
    // embedded list placeList() returns at once.
    if (list_->isVisible())
        placeList();
}

void RecipientField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (list_->isVisible())
        placeList();
}

bool RecipientField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_) {
        // The second chance for a focus that could not be taken while the window was inactive.
        if (event->type() == QEvent::WindowActivate && options_.autofocus && !focusedOnAppearance_)
            focusOnAppearance();
        else if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && list_->isVisible())
            placeList();
    }
    // The window's events are only observed and passed on, never swallowed here.
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltrona
