/*
 * Keeps the recipient rows of a reply in step with draft fields that live in the host. An edit
 * takes a copy of the fields with draft(), changes it and hands it back through write(); refresh()
 * then reads the fields again and rebuilds what differs, so the draft stays the one source. For
 * the first row refresh() picks either a chip or a text field; for the copy rows an absent text
 * means no row, while an empty text means a visible empty one. The event filter records the
 * focused field in focus_, which feeds back into that choice.
 */
#include "compose/ReplyRecipients.h"

#include "compose/RecipientField.h"
#include "compose/ReplyContact.h"
#include "gmail/MailSender.h"
#include "look/RowActionButton.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "look/VeltronaSettings.h"
#include "model/LogoDomain.h"
#include "model/MailAddress.h"
#include "model/MailSendError.h"
#include "store/DomainLogo.h"
#include "store/Mailbox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrona {

namespace {

// Turns the parser's exception into nullopt, so refresh() can tell text that does not parse from a
// valid list and offer the field for correction.
std::optional<QStringList> parsed(const QString& text)
{
    try {
        return MailAddress::recipients(text);
    } catch (const MailSendError&) {
        return std::nullopt;
    }
}

// The widest of the rows' labels: every label takes this width, so the chip and the fields of all
// rows start at one place.
int labelColumnWidth()
{
    const QFontMetrics metrics(VeltronaFont::recipientLabel());
    int width = 0;
    for (const QString& label : {QStringLiteral("À"), QStringLiteral("Cc"), QStringLiteral("Cci")})
        width = std::max(width, metrics.horizontalAdvance(label));
    return width;
}

// The trailing space is added to the fixed width as well as to the margins, so it never eats into
// the column shared by the labels.
QLabel* rowLabel(const QString& text, QWidget* parent, bool secondary, int trailing = 0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VeltronaFont::recipientLabel());
    label->setContentsMargins(0, 0, trailing, 0);
    label->setFixedWidth(labelColumnWidth() + trailing);
    if (secondary) {
        // The palette stores the colour it is given, so the colour has to be set again whenever
        // the appearance changes.
        followAppearance(label, [label] {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
            label->setPalette(palette);
        });
    }
    VeltronaAccessibility::markDecorative(label);
    return label;
}

}  // namespace

// binding_.draft must be callable: the refresh() at the end already calls it, and an empty
// std::function would throw. The setDraft, focusMessage and forward callbacks may be empty; their
// calls are then skipped.
ReplyRecipients::ReplyRecipients(Letter letter, Mailbox& mailbox, Binding binding, std::function<void()> focusMessage,
                                 std::function<void()> forward, QWidget* parent)
    : QWidget(parent), letter_(std::move(letter)), mailbox_(&mailbox), binding_(std::move(binding)),
      focusMessage_(std::move(focusMessage)), forward_(std::move(forward))
{
    logoKey_ = VeltronaSettings().value(QStringLiteral("glyphoraPublishableKey"), QString()).toString();
    setFont(VeltronaFont::body());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);

    auto* toRow = new QWidget(this);
    toRow_ = new QHBoxLayout(toRow);
    toRow_->setContentsMargins(0, 0, 0, 0);
    toRow_->setSpacing(6);
    // The 6 of trailing space plus the row's spacing of 6 puts the chip or field 12 after the
    // label column, the same place the copy rows reach with no trailing space and a spacing of 12.
    QLabel* to = rowLabel(QStringLiteral("À"), toRow, false, 6);
    toRow_->addWidget(to);

    toField_ = new QLineEdit(toRow);
    toField_->setFrame(false);
    alignPlainLineEditText(*toField_);
    toField_->setFont(VeltronaFont::body());
    toField_->setPlaceholderText(QStringLiteral("Adresses séparées par des virgules"));
    toField_->setAccessibleName(QStringLiteral("Destinataires"));
    QPalette palette = toField_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    toField_->setPalette(palette);
    toField_->installEventFilter(this);
    toField_->hide();
    toRow_->addWidget(toField_, 1);
    // textEdited fires for the user's typing but not for setText(), so the text refresh() puts
    // into the field is not written back to the draft.
    connect(toField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        DraftFields fields = draft();
        fields.recipients = text;
        write(fields);
    });
    connect(toField_, &QLineEdit::returnPressed, this, [this] {
        if (focusMessage_)
            focusMessage_();
    });

    options_ = new QToolButton(toRow);
    options_->setText(QStringLiteral("…"));
    QFont dots = font();
    dots.setPointSizeF(13);
    dots.setWeight(QFont::DemiBold);
    options_->setFont(dots);
    options_->setAutoRaise(true);
    options_->setFixedSize(24, 24);
    options_->setPopupMode(QToolButton::InstantPopup);
    // A style sheet keeps the palette of its last polish: it is set again for each appearance.
    followAppearance(options_, [button = options_] {
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    });
    options_->setToolTip(QStringLiteral("Options de réponse"));
    options_->setAccessibleName(QStringLiteral("Options de réponse"));
    auto* menu = new QMenu(options_);
    options_->setMenu(menu);
    // The menu is filled just before it opens, so its items fit the letter of that moment.
    connect(menu, &QMenu::aboutToShow, this, &ReplyRecipients::buildMenu);
    VeltronaAccessibility::markMenuButton(options_);
    toRow_->addWidget(options_);
    layout_->addWidget(toRow);

    refresh();
}

// Clearing the key makes refresh() replace a chip that stays on show, even if the new letter gives
// the same name, addresses and logo.
void ReplyRecipients::setLetter(const Letter& letter)
{
    letter_ = letter;
    chipKey_.clear();
    refresh();
}

void ReplyRecipients::write(const DraftFields& fields)
{
    if (binding_.setDraft)
        binding_.setDraft(fields);
}

QString ReplyRecipients::name(const QStringList& addresses) const
{
    const MailSender sender(letter_.sender);
    if (!letter_.envelope)
        return sender.name;
    if (addresses.isEmpty())
        return draft().recipients;
    QStringList list = addresses;
    const QString& first = list.front();
    // When the sender's address is known, it is compared without regard to case. When it is not,
    // the first reply address counts as the sender's, unless the letter has sentTo set.
    const bool isSender = sender.address ? first.compare(*sender.address, Qt::CaseInsensitive) == 0
                                         : (!letter_.sentTo && !letter_.envelope->replyAddresses.isEmpty()
                                            && letter_.envelope->replyAddresses.front() == first);
    if (isSender)
        list.front() = sender.name;
    return list.join(QStringLiteral(", "));
}

// A logo is given only while the address is exactly the envelope's first reply address, so
// changing the first recipient in the draft drops it.
std::optional<QUrl> ReplyRecipients::logoURL(const std::optional<QString>& address) const
{
    if (!address || !letter_.envelope || letter_.envelope->replyAddresses.isEmpty()
        || letter_.envelope->replyAddresses.front() != *address)
        return std::nullopt;
    const std::optional<QString> domain = LogoDomain::fromHeader(*address);
    if (!domain)
        return std::nullopt;
    return DomainLogoService::shared().imageURL(*domain, logoKey_);
}

// Returns nullopt without an envelope or once the mailbox has been destroyed, which the QPointer
// shows as null. The menu then leaves out its reply-all item, and includeAllRecipients() changes
// nothing.
std::optional<MailEnvelope::ReplyAll> ReplyRecipients::replyAllLists() const
{
    if (!letter_.envelope || !mailbox_)
        return std::nullopt;
    return letter_.envelope->replyAll(mailbox_->ownAddress());
}

void ReplyRecipients::includeAllRecipients()
{
    const std::optional<MailEnvelope::ReplyAll> lists = replyAllLists();
    if (!lists)
        return;
    DraftFields fields = draft();
    fields.includeRecipients(lists->to, lists->cc, letter_.envelope->replyAddresses);
    write(fields);
}

void ReplyRecipients::revealCopyField(Field field)
{
    DraftFields fields = draft();
    std::optional<QString>& text = field == Field::cc ? fields.cc : fields.bcc;
    // Text already present is kept. Only an absent one becomes an empty string, which is what
    // makes syncCopyRow() build the row.
    if (!text) {
        text = QString();
        write(fields);
    }
    // The row must exist before the focus can move to it, and copyField() returns null until
    // refresh() has built it.
    refresh();
    setFocusField(field);
}

void ReplyRecipients::hideCopyField(Field field)
{
    DraftFields fields = draft();
    (field == Field::cc ? fields.cc : fields.bcc).reset();
    write(fields);
    refresh();
}

// From Cc the focus goes to Bcc if that row is there; in the other cases it goes on to the
// message.
void ReplyRecipients::advanceFocus(Field from)
{
    if (from == Field::cc && bcc_.field) {
        setFocusField(Field::bcc);
        return;
    }
    if (focusMessage_)
        focusMessage_();
}

void ReplyRecipients::setFocusField(std::optional<Field> field)
{
    // Set before refresh(), which shows the To field for valid recipients only while focus_ names
    // it; a hidden field could not take the focus.
    focus_ = field;
    if (!field)
        return;
    if (*field == Field::to) {
        refresh();
        toField_->setFocus(Qt::OtherFocusReason);
    } else if (RecipientField* target = copyField(*field)) {
        target->setAutofocus(true);
        target->editor()->setFocus(Qt::OtherFocusReason);
    }
}

RecipientField* ReplyRecipients::copyField(Field field) const
{
    return field == Field::cc ? cc_.field : field == Field::bcc ? bcc_.field : nullptr;
}

QAbstractButton* ReplyRecipients::hideButton(Field field) const
{
    const CopyRow& row = field == Field::cc ? cc_ : bcc_;
    // isVisibleTo() asks whether the button would show if its row did, so the answer holds even
    // while the window itself is hidden.
    return row.hide && row.hide->isVisibleTo(row.row) ? row.hide : nullptr;
}

void ReplyRecipients::refresh()
{
    const DraftFields fields = draft();
    const std::optional<QStringList> addresses = parsed(fields.recipients);
    // Text that does not parse opens the field only when the letter has an envelope. Without one
    // the chip stays, since name() can still give the sender.
    const bool editable = focus_ == Field::to || (letter_.envelope && !addresses);

    // Setting equal text again would move the cursor to the end while the user types.
    if (toField_->text() != fields.recipients)
        toField_->setText(fields.recipients);
    toField_->setVisible(editable);
    if (editable) {
        if (chip_) {
            chip_->deleteLater();
            chip_->hide();
            chip_ = nullptr;
            chipKey_.clear();
        }
    } else {
        // The list is empty here when the text does not parse and the letter has no envelope.
        const QStringList list = addresses.value_or(QStringList());
        const QString name = this->name(list);
        const std::optional<QUrl> logo = logoURL(list.isEmpty() ? std::nullopt : std::optional<QString>(list.front()));
        // The key holds all that the chip shows, with control characters between the parts so that
        // different lists do not run together. An equal key keeps the present chip, and with it an
        // open card and its hover state.
        const QString key = name + QChar(1) + list.join(QChar(2)) + QChar(1) + (logo ? logo->toString() : QString());
        if (!chip_ || key != chipKey_) {
            if (chip_) {
                // deleteLater() acts only once control is back in the event loop, so the old chip
                // is hidden at once to keep it from showing beside the new one.
                chip_->hide();
                chip_->deleteLater();
            }
            chip_ = new ReplyContact(name, list, logo, toRow_->parentWidget());
            // Index 1 lies between the label and the To field, and the stretch gives the chip the
            // room the hidden field leaves.
            toRow_->insertWidget(1, chip_, 1);
            chipKey_ = key;
        }
        chip_->show();
    }

    syncCopyRow(Field::cc, fields.cc, fields.bcc);
    syncCopyRow(Field::bcc, fields.bcc, fields.cc);
    options_->setEnabled(isEnabled());
}

void ReplyRecipients::syncCopyRow(Field field, const std::optional<QString>& text, const std::optional<QString>& other)
{
    CopyRow& copy = row(field);
    if (!text) {
        if (copy.row) {
            copy.row->hide();
            // The hide button inside this row may be the one whose click led here, so the row must
            // outlive the current call. Resetting the struct lets a later reveal build a new row.
            copy.row->deleteLater();
            copy = {};
        }
        return;
    }
    if (!copy.row) {
        const bool cc = field == Field::cc;
        copy.row = new QWidget(this);
        copy.row->setMinimumHeight(24);
        auto* line = new QHBoxLayout(copy.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        const QString title = cc ? QStringLiteral("Cc") : QStringLiteral("Cci");
        line->addWidget(rowLabel(title, copy.row, true));
        RecipientField::Options options;
        options.isCompact = true;
        options.autofocus = focus_ == field;
        options.label = cc ? QStringLiteral("Copie") : QStringLiteral("Copie cachée");
        options.placeholder = QStringLiteral("Nom ou adresse e-mail");
        copy.field = new RecipientField(*mailbox_, options, copy.row);
        copy.field->setText(*text);
        copy.field->advanceFocus = [this, field] { advanceFocus(field); };
        copy.field->editor()->installEventFilter(this);
        // Unlike the To field, a copy field refreshes right after writing, which updates its hide
        // button and the exclusions of the other row.
        connect(copy.field, &RecipientField::textEdited, this, [this, field](const QString& value) {
            DraftFields fields = draft();
            (field == Field::cc ? fields.cc : fields.bcc) = value;
            write(fields);
            refresh();
        });
        line->addWidget(copy.field, 1);
        copy.hide = new RowActionButton(copy.row);
        const QString hideTitle = QStringLiteral("Masquer le champ ") + title;
        copy.hide->setText(hideTitle);
        copy.hide->setAccessibleName(hideTitle);
        copy.hide->setToolTip(hideTitle);
        followAppearance(copy.hide, [hide = copy.hide] {
            hide->setIcon(veltronaQIcon(VeltronaIcon::close, VeltronaColors::secondaryLabel()));
        });
        copy.hide->setIconSize(QSize(12, 12));
        connect(copy.hide, &QAbstractButton::clicked, this, [this, field] { hideCopyField(field); });
        line->addWidget(copy.hide);
        // Cc stays above Bcc whatever order they came in.
        layout_->insertWidget(cc ? 1 : layout_->count(), copy.row);
        copy.row->show();
    }
    copy.field->setText(*text);
    QStringList excluded = MailAddress::fromHeader(draft().recipients);
    excluded += MailAddress::fromHeader(other);
    copy.field->setExcludedAddresses(excluded);
    // The row can be hidden only while it is empty, so a click cannot discard addresses already
    // entered.
    copy.hide->setVisible(text->isEmpty());
}

QList<QAction*> ReplyRecipients::optionActions()
{
    buildMenu();
    return options_->menu()->actions();
}

void ReplyRecipients::buildMenu()
{
    QMenu* menu = options_->menu();
    // clear() deletes the actions the menu owns, so pointers from optionActions() are good only
    // until the next build.
    menu->clear();
    if (replyAllLists())
        menu->addAction(QStringLiteral("Répondre à tous"), this, &ReplyRecipients::includeAllRecipients);
    menu->addAction(QStringLiteral("Transférer"), this, [this] {
        if (forward_)
            forward_();
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Ajouter en copie"), this, [this] { revealCopyField(Field::cc); });
    menu->addAction(QStringLiteral("Ajouter en copie cachée"), this, [this] { revealCopyField(Field::bcc); });
}

void ReplyRecipients::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refresh() sets the button's own enabled flag. Once that is false, enabling the parent does
    // not bring the button back, so it is set again here.
    if (event->type() == QEvent::EnabledChange)
        options_->setEnabled(isEnabled());
}

bool ReplyRecipients::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        std::optional<Field> field;
        if (watched == toField_)
            field = Field::to;
        else if (cc_.field && watched == cc_.field->editor())
            field = Field::cc;
        else if (bcc_.field && watched == bcc_.field->editor())
            field = Field::bcc;
        if (field) {
            if (event->type() == QEvent::FocusIn) {
                // The filter only observes: the focus event still reaches the field.
                focus_ = field;
            } else if (focus_ == field) {
                focus_.reset();
                // The chip may come back once the field lets go; not inside the focus change.
                if (*field == Field::to)
                    QTimer::singleShot(0, this, [this] { refresh(); });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltrona
