/*
 * Builds the reply box and keeps one set of draft fields, which all its controls read and change.
 * Typing, recipient changes and attachment changes copy the current fields, alter one part and
 * pass the result to edit(), which pins the letter being answered, updates the draft store and
 * calls refresh() to bring the widgets back in line. Mailbox and send-controller signals lead to
 * the same refresh(). Sending goes through the mailbox's send controller under draftID_, and its
 * end comes back as a signal filtered by that identity. The mailbox is held weakly, so methods
 * that run later check it first.
 */
#include "compose/InlineReply.h"

#include "compose/ComposeAttachments.h"
#include "compose/ComposeMessageStyle.h"
#include "compose/ComposeSendButton.h"
#include "compose/ComposeSending.h"
#include "compose/ReplyRecipients.h"
#include "look/ClickAnimation.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "platform/Errors.h"
#include "store/Mailbox.h"
#include "store/SendController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

InlineReply::InlineReply(QString conversationID, Letter latest, Mailbox& mailbox, Actions actions, QWidget* parent)
    : QWidget(parent), conversationID_(std::move(conversationID)), latest_(std::move(latest)), mailbox_(&mailbox),
      actions_(std::move(actions))
{
    setFont(VeltronaFont::body());
    setAccessibleName(QStringLiteral("Répondre"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* upper = new QWidget(this);
    upper_ = new QVBoxLayout(upper);
    upper_->setContentsMargins(20, 14, 20, 14);
    upper_->setSpacing(16);
    // The header is built before the editor exists. That works because its callbacks read editor_
    // only when they are called; upper_ must already be installed on its widget, as the header
    // takes its parent from there.
    rebuildHeader();

    editor_ = new QPlainTextEdit(upper);
    ComposeMessageStyle{QStringLiteral("Écrire une réponse…")}.apply(*editor_);
    editor_->setAccessibleName(QStringLiteral("Texte de la réponse"));
    editor_->setMinimumHeight(60);
    editor_->setMaximumHeight(110);
    editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    editor_->setFixedHeight(72);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        DraftFields fields = editing();
        fields.note = editor_->toPlainText();
        edit(fields);
    });
    upper_->addWidget(editor_);

    attachmentList_ = new ComposeAttachmentList(upper);
    attachmentList_->remove = [this](const QUuid& id) {
        DraftFields fields = editing();
        fields.attachments.removeIf([&id](const OutgoingAttachment& a) { return a.id == id; });
        edit(fields);
    };
    upper_->addWidget(attachmentList_);

    errorLabel_ = new VeltronaIconLabel(VeltronaIcon::warning, QString(), 14, upper);
    errorLabel_->textLabel()->setFont(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout));
    errorLabel_->textLabel()->setWordWrap(true);
    upper_->addWidget(errorLabel_);
    VeltronaAccessibility::markAlert(errorLabel_);
    outer->addWidget(upper);

    footerLine_ = new QFrame(this);
    footerLine_->setFixedHeight(1);
    footerLine_->setAutoFillBackground(true);
    outer->addWidget(footerLine_);

    auto* footer = new QWidget(this);
    auto* footerLine = new QHBoxLayout(footer);
    footerLine->setContentsMargins(20, 12, 20, 12);
    footerLine->setSpacing(8);
    // The button keeps no list of its own: it reads and writes the draft through these callbacks,
    // so attachments take the same path as typed text.
    attachmentButton_ = new ComposeAttachmentButton(
        {[this] { return editing().attachments; },
         [this](QList<OutgoingAttachment> list) {
             DraftFields fields = editing();
             fields.attachments = std::move(list);
             edit(fields);
         },
         [this] { return importingAttachments_; },
         [this](bool importing) {
             importingAttachments_ = importing;
             // A running import counts as a draft, so the target is pinned before any file has
             // arrived. If the import ends with the fields still at their defaults, the same call
             // releases the target again.
             pinDraftTarget(hasDraft());
             refresh();
         }},
        footer);
    footerLine->addWidget(attachmentButton_);
    authorization_ = new QPushButton(footer);
    authorization_->setFlat(true);
    authorization_->setAutoDefault(false);
    authorization_->setCursor(Qt::PointingHandCursor);
    connect(authorization_, &QPushButton::clicked, this, [this] {
        if (!mailbox_)
            return;
        // One button serves both ways: while the mailbox is connecting a click cancels, otherwise
        // it starts the authorization. refresh() sets the matching text.
        if (mailbox_->connecting()) {
            if (actions_.cancelAuthorization)
                actions_.cancelAuthorization();
        } else if (actions_.authorizeSending) {
            actions_.authorizeSending();
        }
    });
    footerLine->addWidget(authorization_);
    footerLine->addStretch(1);
    progress_ = new SmallProgress(footer);
    footerLine->addWidget(progress_);
    sendButton_ = new ComposeSendButton(false, [this] { send(); }, footer);
    footerLine->addWidget(sendButton_);
    outer->addWidget(footer);

    followAppearance(this, [this] { recolour(); });

    sendRight_ = SendRightWatch(mailbox.canSend());
    connect(&mailbox, &Mailbox::changed, this, &InlineReply::storeChanged);
    // The send outlives this box; only a box still there hears how it ended.
    SendController& sends = mailbox.sends();
    connect(&sends, &SendController::stateChanged, this, [this](const QUuid& id) {
        // The controller reports on sends of other drafts too. After a success draftID_ is
        // replaced, so late signals for the old identity no longer reach this box.
        if (id == draftID_)
            refresh();
    });
    connect(&sends, &SendController::ended, this, [this](const QUuid& id, const SendOutcome& outcome) {
        if (id == draftID_)
            sendEnded(outcome);
    });
    refresh();
}

InlineReply::~InlineReply()
{
    if (mailbox_)
        mailbox_->drafts().flush(draftID_);
}

// A pinned draft keeps answering its own letter; only latest_ moves on. Without a pin, target()
// already returns the new letter and the header must be told.
void InlineReply::setLatest(const Letter& latest)
{
    latest_ = latest;
    if (!draftTarget_ && header_)
        header_->setLetter(target());
    refresh();
}

// Without an envelope the composition has no thread, and canSend() refuses such a target.
MailComposition InlineReply::composition() const
{
    MailComposition result;
    result.id = draftID_;
    result.isFeedback = false;
    const Letter& letter = target();
    if (letter.envelope)
        result.thread = MailComposition::Thread{conversationID_, MailAction::reply, letter, *letter.envelope};
    return result;
}

DraftFields InlineReply::defaults() const
{
    return DraftFields::initial(composition());
}

// A draft is a difference from the defaults, not merely a value in draft_: typing a word and
// deleting it again leaves no draft.
bool InlineReply::hasDraft() const
{
    return importingAttachments_ || editing() != defaults();
}

// Needs a recipient and some content. An attachment with an empty note is enough; a note of blanks
// alone is not.
bool InlineReply::canSend() const
{
    if (sending() || importingAttachments_ || !mailbox_ || !mailbox_->canSend() || mailbox_->connecting())
        return false;
    if (!target().envelope)
        return false;
    const DraftFields fields = editing();
    if (fields.recipients.trimmed().isEmpty())
        return false;
    return !fields.attachments.isEmpty() || !fields.note.trimmed().isEmpty();
}

void InlineReply::edit(const DraftFields& fields)
{
    // Ends the loop between widgets and draft: a control that reports the value it was just given
    // changes nothing and saves nothing.
    if (fields == editing())
        return;
    // Pinned before the store is updated, because composition() names the letter from target().
    // Otherwise a newer letter arriving later would change what this text answers.
    if (!draftTarget_)
        draftTarget_ = latest_;
    draft_ = fields;
    if (mailbox_)
        mailbox_->drafts().update(composition(), fields);
    pinDraftTarget(hasDraft());
    refresh();
}

// Acts only when the answer changes between draft and no draft, so ordinary typing passes through
// without touching the target or the header.
void InlineReply::pinDraftTarget(bool has)
{
    if (has == lastHasDraft_)
        return;
    lastHasDraft_ = has;
    if (has) {
        if (!draftTarget_)
            draftTarget_ = latest_;
        return;
    }
    // A send in flight still belongs to these fields and this letter, so they are not released
    // under it.
    if (sending())
        return;
    // Back to the defaults: the box follows the latest letter again.
    draft_.reset();
    draftTarget_.reset();
    if (header_)
        header_->setLetter(target());
}

// Runs on each show, so it must not overwrite work: it does nothing once the fields differ from
// the defaults or an import is running.
void InlineReply::restoreSavedDraft()
{
    if (importingAttachments_ || editing() != defaults() || !mailbox_)
        return;
    for (const SavedDraft& saved : mailbox_->drafts().items()) {
        const auto& thread = saved.composition.thread;
        if (thread && thread->action == MailAction::reply && thread->id == conversationID_
            && thread->letter.id == latest_.id) {
            // Taking over the saved identity makes later edits update that same draft instead of
            // creating a second one beside it.
            draftID_ = saved.composition.id;
            draftTarget_ = latest_;
            draft_ = saved.fields;
            lastHasDraft_ = hasDraft();
            rebuildHeader();
            refresh();
            return;
        }
    }
}

void InlineReply::rebuildHeader()
{
    if (header_) {
        // Deletion waits for the event loop, since the old header may still be on the call stack.
        // Hiding it at once keeps two headers from showing meanwhile.
        header_->hide();
        header_->deleteLater();
    }
    header_ = new ReplyRecipients(
        target(), *mailbox_, {[this] { return editing(); }, [this](DraftFields fields) { edit(fields); }},
        [this] { editor_->setFocus(Qt::OtherFocusReason); },
        [this] {
            if (actions_.forward)
                actions_.forward(target());
        },
        upper_->parentWidget());
    upper_->insertWidget(0, header_);
}

void InlineReply::refresh()
{
    if (!mailbox_)
        return;
    const DraftFields fields = editing();
    const bool sending = this->sending();
    const bool hasEnvelope = target().envelope.has_value();
    header_->setEnabled(!sending && hasEnvelope);
    header_->refresh();
    // Written only when it differs: setting the text on each keystroke would move the cursor to
    // the start and drop the undo history.
    if (editor_->toPlainText() != fields.note) {
        // Without the blocker, textChanged would send this write back into edit().
        const QSignalBlocker quiet(editor_);
        editor_->setPlainText(fields.note);
    }
    editor_->setEnabled(!sending);
    attachmentList_->setAttachments(fields.attachments);
    attachmentList_->setEnabled(!sending && !importingAttachments_);
    errorLabel_->showNotice(error_);
    // Busy, the button takes no new files but keeps the focus it may have.
    attachmentButton_->setEnabled(!sending && hasEnvelope);
    attachmentButton_->refresh();
    const bool connected = mailbox_->connected();
    // The keyring's refusal is no missing right: no sign-in is offered for it.
    authorization_->setVisible(connected && !mailbox_->canSend() && !mailbox_->keyringRefused());
    authorization_->setText(mailbox_->connecting() ? QStringLiteral("Annuler l’autorisation")
                                                   : QStringLiteral("Autoriser l’envoi"));
    progress_->setVisible(sending);
    sendButton_->setCanSend(canSend(), sending);
    sendButton_->setToolTip(connected ? QStringLiteral("Envoyer la réponse")
                                      : QStringLiteral("L’envoi est disponible avec un compte connecté."));
}

void InlineReply::recolour()
{
    errorLabel_->setTint(VeltronaColors::secondaryLabel());
    QColor colour = VeltronaColors::separator();
    // Scales the separator's own opacity: an alpha of 0.2 would become 0.11.
    colour.setAlphaF(colour.alphaF() * 0.55);
    QPalette palette = footerLine_->palette();
    palette.setColor(QPalette::Window, colour);
    footerLine_->setPalette(palette);
    QPalette link = authorization_->palette();
    link.setColor(QPalette::ButtonText, VeltronaColors::accentTeal());
    authorization_->setPalette(link);
}

void InlineReply::storeChanged()
{
    if (!mailbox_)
        return;
    // Once the right to send is granted, an error left from an earlier attempt no longer applies.
    if (sendRight_.granted(mailbox_->canSend()))
        error_.reset();
    refresh();
}

bool InlineReply::sending() const
{
    return mailbox_ && mailbox_->sends().sending(draftID_);
}

void InlineReply::send()
{
    if (!canSend())
        return;
    error_.reset();
    // Read before the send starts, because refresh() then disables the editor and the focus moves
    // away from it.
    const QWidget* focus = window()->focusWidget();
    refocusAfterSend_ = focus && isAncestorOf(focus);
    // The host's reaction runs when the send ends, whether or not this box is still there.
    mailbox_->sends().send(sendRequest(composition(), editing(), std::nullopt),
                           [onSent = actions_.onSent](const SendOutcome& outcome) {
                               if (outcome.sent && onSent)
                                   onSent(*outcome.sent);
                           });
}

// A success empties the box, a failure keeps the draft and shows the error, and a cancelled send
// leaves the fields as they were with no error.
void InlineReply::sendEnded(const SendOutcome& outcome)
{
    if (outcome.sent) {
        // Empty again, answering the latest letter, under a new draft identity.
        draftID_ = QUuid::createUuid();
        // Draft and pin are cleared before the header is rebuilt, as the new header is made from
        // target(), which must be the latest letter by then.
        draft_.reset();
        draftTarget_.reset();
        lastHasDraft_ = false;
        rebuildHeader();
    } else if (!outcome.cancelled) {
        error_ = outcome.failure;
    }
    // On the text before the send button is disabled, which would pass the focus on elsewhere.
    if (refocusAfterSend_ && !outcome.cancelled && isVisible()) {
        refocusAfterSend_ = false;
        // A disabled widget cannot take the focus, and the editor is still disabled from the send
        // at this point.
        editor_->setEnabled(true);
        editor_->setFocus(actionFocusReason());
    }
    refresh();
}

void InlineReply::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restoreSavedDraft();
}

void InlineReply::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising; the draft is flushed
    // only when the application itself hides the box.
    if (mailbox_ && !event->spontaneous())
        mailbox_->drafts().flush(draftID_);
}

void InlineReply::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half-point inset centres the one-point line inside the widget; on the bare rectangle its
    // outer half would be cut off.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.setPen(QPen(VeltronaColors::quaternaryFill(), 1));
    painter.drawPath(outline);
}

}  // namespace veltrona
