/*
 * Builds the composer as a sheet, a compact card or a side peak, for a new message, a reply or a
 * forward, and keeps its widgets in step with one draft. A field's change goes as a modified copy
 * of draft_ to edit(), which stores it and calls refresh() to update the widgets, the send button
 * and the status. Store and send signals lead to refresh() too. Sending is handed to the mailbox's
 * SendController under the composition's id, so the view may go before it ends. The constructor
 * has to build before it refreshes, and cancel() flushes the draft before it closes.
 */
#include "compose/ComposeView.h"
#include "compose/SenderPhoto.h"

#include "compose/ComposeAttachments.h"
#include "compose/ComposeMessageStyle.h"
#include "compose/ComposeSendButton.h"
#include "compose/ComposeSending.h"
#include "compose/RecipientField.h"
#include "compose/ReplyRecipients.h"
#include "letters/LetterBodyViews.h"
#include "look/EmojiText.h"
#include "look/MailboxCloseButton.h"
#include "look/RowActionButton.h"
#include "look/SidePeakHeader.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "model/TextDirection.h"
#include "platform/Errors.h"
#include "store/Mailbox.h"
#include "store/SendController.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrona {

namespace {

constexpr int sheetWidth = 510;
constexpr int sidePeakColumn = 625;

// A label in the secondary colour of the appearance of the moment.
void secondaryText(QLabel* label)
{
    followAppearance(label, [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
        label->setPalette(palette);
    });
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* result = new QLabel(parent);
    // Labels here may hold mail text (a subject, a sender): shown as the characters it holds,
    // never read as markup nor drawn with the face's arrows.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setFont(VeltronaFont::forMailText(font, text));
    if (secondary)
        secondaryText(result);
    return result;
}

QFrame* divider(QWidget* parent, double opacity = 1.0)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    // The opacity multiplies the separator's own alpha: 0.55 on a colour of alpha 0.5 gives 0.275.
    // Both values are captured by copy, since the callback can run after this function has
    // returned.
    followAppearance(line, [line, opacity] {
        QColor colour = VeltronaColors::separator();
        colour.setAlphaF(colour.alphaF() * opacity);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, colour);
        line->setPalette(palette);
    });
    return line;
}

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

// The column of a side-peak panel: at most 625 points of content plus its padding, centred.
QWidget* centred(QWidget* content, int top, int bottom, QWidget* parent)
{
    auto* outer = new QWidget(parent);
    auto* line = new QHBoxLayout(outer);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(0);
    auto* column = new QWidget(outer);
    // The limit counts the padding in: 625 + 46 + 30 = 701. In a pane 1001 points wide the column
    // stops at 701 and the two stretches take 150 each; in one of 600 it fills the width and
    // leaves 524 for the content.
    column->setMaximumWidth(sidePeakColumn + 46 + 30);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(46, top, 30, bottom);
    inner->addWidget(content);
    line->addWidget(column, 1);
    line->addStretch(0);
    return outer;
}

}  // namespace

ComposeView::ComposeView(MailComposition composition, Mailbox& mailbox, Presentation presentation, Actions actions,
                         QWidget* parent)
    : QFrame(parent), composition_(std::move(composition)), mailbox_(&mailbox), presentation_(presentation),
      actions_(std::move(actions))
{
    // A resumed draft: the newest saved draft of this composition gives the fields.
    store_ = &mailbox.drafts();
    draft_ = DraftFields::initial(composition_);
    for (const SavedDraft& saved : mailbox.drafts().items()) {
        // The first match ends the search, which relies on the store listing the newest draft
        // first. resumingDraft_ has to be set before build(), which reads it to decide whether the
        // recipient field takes the focus.
        if (saved.id() == composition_.id) {
            resumingDraft_ = true;
            draft_ = saved.fields;
            break;
        }
    }
    // Seeded with the right as it is now, so that the first store change is not taken for a new
    // grant and does not clear a failure.
    sendRight_ = SendRightWatch(mailbox.canSend());
    setFont(VeltronaFont::body());
    setAccessibleName(QStringLiteral("Rédaction"));
    build();
    // refresh() uses the editor, the attachment list and the send button without testing them, so
    // it can only follow build().
    refresh();
    connect(&mailbox, &Mailbox::changed, this, &ComposeView::storeChanged);
    connect(store_, &DraftStore::failureChanged, this, &ComposeView::refreshStatus);
    // The send outlives this view; only a view still there hears how it ended.
    SendController& sends = mailbox.sends();
    connect(&sends, &SendController::stateChanged, this, [this](const QUuid& id) {
        if (id == composition_.id)
            refresh();
    });
    connect(&sends, &SendController::ended, this, [this](const QUuid& id, const SendOutcome& outcome) {
        if (id == composition_.id)
            sendEnded(outcome);
    });
}

ComposeView::~ComposeView()
{
    flush();
}

// Without a thread it is a new message; with one, an action other than reply counts as a forward.
ComposeView::Kind ComposeView::kind() const
{
    if (!composition_.thread)
        return Kind::newMessage;
    return composition_.thread->action == MailAction::reply ? Kind::reply : Kind::forward;
}

bool ComposeView::showsForwardedLetter() const
{
    return presentation_ == Presentation::sidePeak && kind() == Kind::forward;
}

// In a side-peak forward the editor shares the scroll area with the letter below it and asks for
// 96 points; without the letter the side peak asks for 212 and the other layouts for 145.
int ComposeView::editorMinimumHeight() const
{
    if (showsForwardedLetter())
        return 96;
    return presentation_ == Presentation::sidePeak ? 212 : 145;
}

// Three gates in turn: nothing under way and the right present, recipients that are more than
// spaces, then the content. Unless it is feedback, a new message or a forward may leave with an
// empty note, and so may a reply with an attachment. A reply without one, and feedback in all
// cases, needs a note with visible text: a reply holding two spaces is refused, then accepted once
// a file is attached.
bool ComposeView::canSend() const
{
    if (sending() || importingAttachments_ || !mailbox_ || !mailbox_->canSend() || mailbox_->connecting())
        return false;
    if (trimmedText(draft_.recipients).isEmpty())
        return false;
    if (!composition_.isFeedback && (kind() != Kind::reply || !draft_.attachments.isEmpty()))
        return true;
    return !trimmedText(draft_.note).isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Building

void ComposeView::build()
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);

    const QString titleText = kind() == Kind::newMessage ? QStringLiteral("Nouveau message")
        : kind() == Kind::reply                          ? QStringLiteral("Répondre")
                                                         : QStringLiteral("Transférer");
    title_ = new QLabel(titleText, this);
    VeltronaAccessibility::markHeading(title_);
    if (isSheet()) {
        title_->setFont(VeltronaFont::face("SFProText-Semibold", 22, TextStyle::title2));
    } else {
        title_->setFont(VeltronaFont::face("SFProText-Semibold", 12, TextStyle::callout));
        secondaryText(title_);
    }

    // The sheet is complete at the return below; the other two layouts share the rest of this
    // method. Both paths must reach buildFields(), buildStatus() and buildActions(), as refresh()
    // relies on what they create. With 24 points of margin on each side, 510 leaves 462 for the
    // content.
    if (isSheet()) {
        setFixedWidth(sheetWidth);
        layout_->setContentsMargins(24, 24, 24, 24);
        layout_->setSpacing(16);
        auto* header = new QWidget(this);
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->setSpacing(5);
        title_->setParent(header);
        headerLayout->addWidget(title_);
        if (kind() == Kind::reply) {
            const QString subject = direction::withoutOverrides(composition_.thread->envelope.subject);
            auto* line = label(subject.isEmpty() ? QStringLiteral("Sans objet") : subject,
                               VeltronaFont::face("SFProText-Semibold", 13, TextStyle::body), header, true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->setWordWrap(true);
            headerLayout->addWidget(line);
        }
        layout_->addWidget(header);
        layout_->addWidget(divider(this));
        layout_->addWidget(buildFields());
        layout_->addWidget(buildStatus());
        layout_->addWidget(divider(this));
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // A forward gets no attachment button, which is why refresh() tests the pointer before
        // using it.
        if (kind() != Kind::forward) {
            attachmentButton_ = makeAttachmentButton(row);
            line->addWidget(attachmentButton_);
        }
        line->addStretch(1);
        line->addWidget(buildActions());
        layout_->addWidget(row);
        return;
    }

    // Compact and side peak: a header, the fields in a scroll view, a divider and the bottom bar.
    if (presentation_ == Presentation::compact) {
        auto* header = new QWidget(this);
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(24, 14, 24, 12);
        line->addWidget(title_);
        line->addStretch(1);
        auto* close = new RowActionButton(header);
        close->setText(QStringLiteral("Fermer la rédaction"));
        close->setAccessibleName(QStringLiteral("Fermer la rédaction"));
        close->setToolTip(QStringLiteral("Fermer la rédaction (Échap)"));
        followAppearance(close, [close] {
            close->setIcon(veltronaQIcon(VeltronaIcon::close, VeltronaColors::secondaryLabel()));
        });
        close->setIconSize(QSize(12, 12));
        // Escape works through the button, so disabling it during a send in refresh() also stops
        // the key.
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(close, &QAbstractButton::clicked, this, &ComposeView::cancel);
        close_ = close;
        line->addWidget(close);
        layout_->addWidget(header);
    } else {
        auto* strip = new QWidget(this);
        auto* overlay = new QGridLayout(strip);
        overlay->setContentsMargins(0, 0, 0, 0);
        auto* titleColumn = new QWidget(strip);
        auto* titleLine = new QHBoxLayout(titleColumn);
        titleLine->setContentsMargins(0, 0, 0, 0);
        titleLine->addWidget(title_);
        // The title and the close button share one grid cell: the title follows the column of the
        // fields below, while the button stays at the left edge of the strip. The button's holder
        // is created last, so it lies above the title column and gets the clicks where they
        // overlap.
        overlay->addWidget(centred(titleColumn, 0, 0, strip), 0, 0);
        auto* closeHolder = new QWidget(strip);
        auto* closeLine = new QHBoxLayout(closeHolder);
        closeLine->setContentsMargins(12, 0, 0, 0);
        auto* close = new MailboxCloseButton(true, [this] { cancel(); }, closeHolder);
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        close_ = close;
        closeLine->addWidget(close);
        closeLine->addStretch(1);
        overlay->addWidget(closeHolder, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout_->addWidget(new SidePeakHeader(strip, this));
    }

    auto* scroll = new QScrollArea(this);
    // The fields in it take the focus; the scroll view is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget* fields = buildFields();
    if (presentation_ == Presentation::compact) {
        auto* padded = new QWidget(scroll);
        auto* padding = new QVBoxLayout(padded);
        padding->setContentsMargins(24, 0, 24, 14);
        padding->addWidget(fields);
        padding->addStretch(1);
        scroll->setWidget(padded);
    } else {
        auto* holder = new QWidget(scroll);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(centred(fields, 14, 14, holder));
        holderLayout->addStretch(1);
        scroll->setWidget(holder);
    }
    layout_->addWidget(scroll, 1);
    layout_->addWidget(divider(this, 0.55));
    layout_->addWidget(buildBottomBar());
}

QWidget* ComposeView::buildFields()
{
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    if (kind() != Kind::reply) {
        // The labels of the grid share one face, that of the reply header's labels.
        auto* from = label(QStringLiteral("De"), VeltronaFont::recipientLabel(), column);
        VeltronaAccessibility::markDecorative(from);
        grid->addWidget(from, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* sender = new QWidget(column);
        auto* senderLine = new QHBoxLayout(sender);
        senderLine->setContentsMargins(0, 0, 0, 0);
        senderLine->setSpacing(8);
        senderPhoto_ = new SenderPhoto(sender);
        senderLine->addWidget(senderPhoto_, 0, Qt::AlignVCenter);
        senderName_ = new QLabel(sender);
        senderName_->setAccessibleName(QStringLiteral("Expéditeur"));
        senderLine->addWidget(senderName_, 1);
        grid->addWidget(sender, row++, 1);
        // A point larger than the sender's name, the label keeps to the name's line height: the
        // row stays as tall as its value.
        from->setFixedHeight(std::min(from->sizeHint().height(), QFontMetrics(senderName_->font()).height()));

        auto* to = label(QStringLiteral("À"), VeltronaFont::recipientLabel(), column);
        VeltronaAccessibility::markDecorative(to);
        grid->addWidget(to, row, 0, Qt::AlignLeft | Qt::AlignTop);
        RecipientField::Options options;
        options.isCompact = !isSheet();
        // A resumed draft opens in the message text, so the recipient field must not claim the
        // focus as well.
        options.autofocus = !resumingDraft_;
        options.label = QStringLiteral("Destinataires");
        recipients_ = new RecipientField(*mailbox_, options, column);
        recipients_->setText(draft_.recipients);
        // subject_ is still to be created when this is set, so it is read through the view when
        // the field calls back.
        recipients_->advanceFocus = [this] {
            if (subject_)
                subject_->setFocus(Qt::TabFocusReason);
        };
        connect(recipients_, &RecipientField::textEdited, this, [this](const QString& text) {
            // The change is made on a copy: edit() compares it with draft_, and a change written
            // straight into draft_ would look like no change and never reach the store. The other
            // editing callbacks do the same.
            DraftFields fields = draft_;
            fields.recipients = text;
            edit(fields);
        });
        grid->addWidget(recipients_, row++, 1, Qt::AlignTop);
        // The label stands on the field's line, as tall as it and centred on it: their baselines
        // meet, whatever room the field keeps above its text.
        to->setFixedHeight(plainLineEditHeight(*recipients_->editor()));
    } else {
        // The header reads the draft through a getter and changes it through edit(), like the
        // other fields. It stands in for recipients_ and subject_, which are not created for a
        // reply. editor_ does not exist yet at this point, so the focus callback looks it up
        // through the view when it runs.
        replyHeader_ = new ReplyRecipients(
            composition_.thread->letter, *mailbox_,
            {[this] { return draft_; }, [this](DraftFields fields) { edit(fields); }},
            [this] { editor_->setFocus(Qt::OtherFocusReason); }, [this] { forwardThread(); }, column);
        grid->addWidget(replyHeader_, row++, 0, 1, 2);
    }

    if (kind() != Kind::reply) {
        subject_ = new QLineEdit(column);
        subject_->setFrame(false);
        alignPlainLineEditText(*subject_);
        subject_->setAccessibleName(QStringLiteral("Objet"));
        followAppearance(subject_, [field = subject_, sheet = isSheet()] {
            QPalette palette = field->palette();
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::PlaceholderText,
                             sheet ? VeltronaColors::tertiaryLabel() : VeltronaColors::secondaryLabel());
            field->setPalette(palette);
        });
        subject_->setText(draft_.subject);
        EmojiText::follow(*subject_);
        // textEdited fires for typing but not for setText(), so filling the field in refresh()
        // does not come back here as an edit.
        connect(subject_, &QLineEdit::textEdited, this, [this](const QString& text) {
            DraftFields fields = draft_;
            fields.subject = text;
            edit(fields);
        });
        if (isSheet()) {
            subject_->setPlaceholderText(QStringLiteral("Ajouter un objet"));
            auto* objet = label(QStringLiteral("Objet"), VeltronaFont::recipientLabel(), column);
            VeltronaAccessibility::markDecorative(objet);
            grid->addWidget(objet, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
            grid->addWidget(subject_, row++, 1);
        }
    }
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    if (subject_ && !isSheet()) {
        subject_->setPlaceholderText(QStringLiteral("Objet"));
        subject_->setFont(VeltronaFont::sectionTitle());
        stack->addWidget(subject_);
    }
    // A plain field is one line of its text tall; Qt's panel room would push the fields of the
    // compact card past its height and bring up a scroll bar for nothing.
    if (subject_)
        subject_->setFixedHeight(plainLineEditHeight(*subject_));

    auto* editorBlock = new QVBoxLayout();
    editorBlock->setSpacing(6);
    if (isSheet()) {
        const QString text = kind() == Kind::newMessage ? QStringLiteral("Message")
            : kind() == Kind::reply                     ? QStringLiteral("Réponse")
                                                        : QStringLiteral("Message facultatif");
        editorBlock->addWidget(label(text, VeltronaFont::fieldLabel(), column));
    }
    editor_ = new QPlainTextEdit(column);
    std::optional<QString> placeholder;
    if (!isSheet())
        placeholder = kind() == Kind::forward ? QStringLiteral("Ajouter un message (facultatif)…")
                                              : QStringLiteral("Écrire un message…");
    ComposeMessageStyle{placeholder}.apply(*editor_);
    editor_->setAccessibleName(kind() == Kind::forward ? QStringLiteral("Texte du message (facultatif)")
                                                       : QStringLiteral("Texte du message"));
    editor_->setMinimumHeight(editorMinimumHeight());
    // Filled before textChanged is connected: that signal also fires for setPlainText(), and a
    // call to edit() here could reach refresh() while the attachment list and the send button do
    // not exist yet.
    editor_->setPlainText(draft_.note);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        DraftFields fields = draft_;
        fields.note = editor_->toPlainText();
        edit(fields);
    });
    editorBlock->addWidget(editor_, 1);
    stack->addLayout(editorBlock, 1);

    attachmentList_ = new ComposeAttachmentList(column);
    attachmentList_->remove = [this](const QUuid& id) {
        DraftFields fields = draft_;
        fields.attachments.removeIf([&id](const OutgoingAttachment& a) { return a.id == id; });
        edit(fields);
    };
    stack->addWidget(attachmentList_);

    if (showsForwardedLetter()) {
        stack->addWidget(divider(column));
        auto* block = new QVBoxLayout();
        block->setSpacing(8);
        auto* heading = label(QStringLiteral("Message transféré"),
                              VeltronaFont::face("SFProText-Semibold", 12, TextStyle::callout), column);
        VeltronaAccessibility::markHeading(heading);
        block->addWidget(heading);
        const Letter& letter = composition_.thread->letter;
        auto* lines = new QVBoxLayout();
        lines->setSpacing(4);
        // The forwarded letter's sender and subject are outside text, set apart from the labels as
        // the sent text sets them.
        auto* from = label(QStringLiteral("De : ") + direction::amongWords(letter.sender), font(), column, true);
        from->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* subject = label(QStringLiteral("Objet : ") + direction::amongWords(composition_.thread->envelope.subject), font(), column, true);
        subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(from);
        lines->addWidget(subject);
        block->addLayout(lines);
        block->addWidget(new LetterBody(letter, desktopUrlOpener(), column));
        stack->addLayout(block);
    }
    return column;
}

QWidget* ComposeView::buildStatus()
{
    status_ = new QWidget(this);
    auto* column = new QVBoxLayout(status_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QFont small = VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout);
    failure_ = new VeltronaIconLabel(VeltronaIcon::warning, QString(), 14, status_);
    failure_->textLabel()->setFont(small);
    failure_->textLabel()->setWordWrap(true);
    column->addWidget(failure_);
    VeltronaAccessibility::markAlert(failure_);
    demo_ = label(QStringLiteral("Mode démo · Envoi indisponible"), small, status_, true);
    column->addWidget(demo_);

    // This wrapper holds the progress line, the notice and the button. refreshStatus() hides the
    // three together through notice_->parentWidget(), so notice_ must stay a direct child of it.
    auto* authorization = new QWidget(status_);
    auto* authColumn = new QVBoxLayout(authorization);
    authColumn->setContentsMargins(0, 0, 0, 0);
    authColumn->setSpacing(8);
    authorizing_ = new QWidget(authorization);
    auto* progressLine = new QHBoxLayout(authorizing_);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->addWidget(new SmallProgress(authorizing_));
    progressLine->addWidget(label(QStringLiteral("Autorisation dans le navigateur…"), small, authorizing_, true));
    progressLine->addStretch(1);
    authColumn->addWidget(authorizing_);
    notice_ = label(QString(), small, authorization, true);
    notice_->setWordWrap(true);
    authColumn->addWidget(notice_);
    auto* authorize = new QPushButton(QStringLiteral("Autoriser l’envoi"), authorization);
    // In a dialog a push button could otherwise become the default one and answer a Return pressed
    // in a text field.
    authorize->setAutoDefault(false);
    connect(authorize, &QPushButton::clicked, this, [this] {
        if (actions_.authorizeSending)
            actions_.authorizeSending();
    });
    authorize_ = authorize;
    authColumn->addWidget(authorize, 0, Qt::AlignLeft);
    column->addWidget(authorization);
    return status_;
}

QWidget* ComposeView::buildActions()
{
    auto* actions = new QWidget(this);
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    sendProgress_ = new SmallProgress(actions);
    line->addWidget(sendProgress_);
    if (isSheet()) {
        auto* close = new QPushButton(QStringLiteral("Fermer"), actions);
        close->setAutoDefault(false);
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(close, &QPushButton::clicked, this, &ComposeView::cancel);
        close_ = close;
        line->addWidget(close);
    }
    // Starts disabled; the refresh() after build() gives the real state. The action goes to
    // send(), which asks canSend() again in case things changed since the last refresh.
    sendButton_ = new ComposeSendButton(false, [this] { send(); }, actions);
    line->addWidget(sendButton_);
    actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return actions;
}

QWidget* ComposeView::buildBottomBar()
{
    auto* bar = new QWidget(this);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    if (kind() != Kind::forward) {
        attachmentButton_ = makeAttachmentButton(bar);
        line->addWidget(attachmentButton_);
    }
    // The status comes and goes; its place keeps the actions at the trailing edge.
    auto* statusPlace = new QWidget(bar);
    auto* statusLine = new QHBoxLayout(statusPlace);
    statusLine->setContentsMargins(0, 0, 0, 0);
    QWidget* status = buildStatus();
    status->setParent(statusPlace);
    statusLine->addWidget(status);
    line->addWidget(statusPlace, 1);
    line->addWidget(buildActions());
    // The compact bar has margins of its own; the side peak puts the bar in the same centred
    // column as the fields, so that their edges line up.
    if (presentation_ == Presentation::compact) {
        bar->setContentsMargins(24, 12, 24, 12);
        return bar;
    }
    auto* holder = new QWidget(this);
    auto* holderLine = new QVBoxLayout(holder);
    holderLine->setContentsMargins(0, 0, 0, 0);
    holderLine->addWidget(centred(bar, 12, 12, holder));
    return holder;
}

// ---------------------------------------------------------------------------------------------
// State

void ComposeView::edit(const DraftFields& fields)
{
    // This test also ends the loop of signals: refresh() may write to widgets that report back
    // with the fields draft_ already holds.
    if (fields == draft_)
        return;
    draft_ = fields;
    if (store_)
        store_->update(composition_, draft_);
    refresh();
}

// Writes draft_ and the send state into the widgets. Those that exist only for some kinds of
// message are tested for null. During a send the fields, the attachments and the close button are
// disabled, so the user cannot change or close here what is being sent.
void ComposeView::refresh()
{
    const bool editable = !sending();
    if (recipients_) {
        recipients_->setText(draft_.recipients);
        recipients_->setEnabled(editable);
    }
    if (replyHeader_) {
        replyHeader_->setEnabled(editable);
        replyHeader_->refresh();
    }
    if (subject_) {
        // setText() moves the caret to the end. Without this test, a letter typed into the middle
        // of a subject would throw the caret to the end, as each edit comes back through
        // refresh().
        if (subject_->text() != draft_.subject)
            subject_->setText(draft_.subject);
        subject_->setEnabled(editable);
    }
    if (editor_->toPlainText() != draft_.note) {
        // Unlike textEdited, textChanged reports this too; the blocker keeps it from coming back
        // through edit() in the middle of a refresh. Replacing the text also loses the caret and
        // the undo history, hence the comparison first.
        const QSignalBlocker quiet(editor_);
        editor_->setPlainText(draft_.note);
    }
    editor_->setEnabled(editable);
    attachmentList_->setAttachments(draft_.attachments);
    attachmentList_->setEnabled(editable && !importingAttachments_);
    if (attachmentButton_) {
        // Busy, the button takes no new files but keeps its place in the focus order: disabled
        // while it has the focus, it would hand the focus on to the next control.
        attachmentButton_->setEnabled(editable);
        attachmentButton_->refresh();
    }
    if (close_)
        close_->setEnabled(editable);
    sendButton_->setCanSend(canSend());
    sendProgress_->setVisible(sending());
    if (senderName_ && mailbox_) {
        const std::optional<QString> name = mailbox_->accountName();
        senderName_->setText(name ? *name
                                  : mailbox_->connected() ? QStringLiteral("Identité indisponible")
                                                          : QStringLiteral("Aucun compte connecté"));
        VeltronaAccessibility::setValue(senderName_, senderName_->text());
        senderPhoto_->setPhotoURL(mailbox_->accountPhotoURL());
    }
    refreshStatus();
}

void ComposeView::refreshStatus()
{
    if (!mailbox_)
        return;
    // The view's own send failure goes before a failure of the draft store; only one of them is
    // shown.
    std::optional<QString> failure = error_;
    if (!failure && store_)
        failure = store_->failure();
    const bool connected = mailbox_->connected();
    // The authorization block needs an account that is connected without the right to send. While
    // connecting it shows only the progress line; otherwise it shows the notice, if there is one,
    // and the button, unless the keyring refused. Without a connection it stays hidden and the
    // demo line shows instead. A failure can stand above either.
    const bool withoutRight = connected && !mailbox_->canSend();
    failure_->showNotice(failure);
    demo_->setVisible(!connected);
    authorizing_->setVisible(withoutRight && mailbox_->connecting());
    const std::optional<QString> notice = mailbox_->notice();
    notice_->setText(notice.value_or(QString()));
    notice_->setVisible(withoutRight && !mailbox_->connecting() && notice);
    // The keyring's refusal is no missing right: the notice says it, no sign-in is offered.
    authorize_->setVisible(withoutRight && !mailbox_->connecting() && !mailbox_->keyringRefused());
    notice_->parentWidget()->setVisible(withoutRight);
    status_->setVisible(failure || !connected || withoutRight);
}

QStringList ComposeView::deliveryTexts() const
{
    QStringList texts;
    // isVisibleTo(this) asks whether a part would show if the view were shown, so the list holds
    // even while the view or its window is hidden; isVisible() would be false then.
    if (!status_->isVisibleTo(this))
        return texts;
    if (failure_->isVisibleTo(this))
        texts << failure_->text();
    if (demo_->isVisibleTo(this))
        texts << demo_->text();
    // The label of the progress line has no member, so its text is repeated from buildStatus();
    // the two have to be changed together.
    if (authorizing_->isVisibleTo(this))
        texts << QStringLiteral("Autorisation dans le navigateur…");
    if (notice_->isVisibleTo(this))
        texts << notice_->text();
    if (authorize_->isVisibleTo(this))
        texts << authorize_->text();
    return texts;
}

void ComposeView::storeChanged()
{
    if (!mailbox_)
        return;
    // granted() remembers the value it was given, so it is called once for each change. A right
    // going from absent to present clears the send failure; the next change with the right still
    // there gives false and leaves a newer failure on screen.
    if (sendRight_.granted(mailbox_->canSend()))
        error_.reset();
    refresh();
}

void ComposeView::flush()
{
    if (store_)
        store_->flush(composition_.id);
}

// The four callbacks let the button read and change the draft's attachments and the import flag.
// Setting the flag refreshes the view, and canSend() is false until it is cleared, so a message
// cannot leave while its files are still being imported.
ComposeAttachmentButton* ComposeView::makeAttachmentButton(QWidget* parent)
{
    return new ComposeAttachmentButton({[this] { return draft_.attachments; },
                                        [this](QList<OutgoingAttachment> list) {
                                            DraftFields fields = draft_;
                                            fields.attachments = std::move(list);
                                            edit(fields);
                                        },
                                        [this] { return importingAttachments_; },
                                        [this](bool importing) {
                                            importingAttachments_ = importing;
                                            refresh();
                                        }},
                                       parent);
}

// ---------------------------------------------------------------------------------------------
// Actions

bool ComposeView::sending() const
{
    // The state is kept by the controller under the composition's id, so a view opened again on
    // the same composition finds a send already under way.
    return mailbox_ && mailbox_->sends().sending(composition_.id);
}

void ComposeView::send()
{
    if (!canSend())
        return;
    error_.reset();
    // The host's reaction runs when the send ends, whether or not this view is still there.
    mailbox_->sends().send(sendRequest(composition_, draft_, draft_.subject),
                           [onSent = actions_.onSent](const SendOutcome& outcome) {
                               if (outcome.sent && onSent)
                                   onSent(*outcome.sent);
                           });
}

void ComposeView::sendEnded(const SendOutcome& outcome)
{
    if (outcome.sent) {
        // Closing is this view's own part, after the host's `onSent`.
        const QPointer<ComposeView> self(this);
        // onClose may destroy the view. The guarded pointer is then null and nothing of the view
        // is touched; a view still there is refreshed.
        if (actions_.onClose)
            actions_.onClose();
        if (self)
            refresh();
        return;
    }
    if (!outcome.cancelled)
        error_ = outcome.failure;
    refresh();
}

void ComposeView::cancel()
{
    if (sending())
        return;
    // The draft is flushed before onClose, because the view may no longer exist after it. For the
    // same reason onClose comes last: no member may be used once it has run.
    flush();
    if (mailbox_ && mailbox_->connecting() && actions_.cancelAuthorization)
        actions_.cancelAuthorization();
    if (actions_.onClose)
        actions_.onClose();
}

void ComposeView::requestDismissal()
{
    cancel();
}

void ComposeView::forwardThread()
{
    // The second test guards the envelope dereferenced below; a letter without one cannot be
    // forwarded from here.
    if (!composition_.thread || !composition_.thread->letter.envelope)
        return;
    MailComposition forward;
    forward.isFeedback = false;
    forward.thread = MailComposition::Thread{composition_.thread->id, MailAction::forward, composition_.thread->letter,
                                             *composition_.thread->letter.envelope};
    // cancel() can end in onClose and the destruction of this view, so the actions are copied and
    // the forward is built beforehand; after cancel() only these locals are used. The order also
    // puts onClose before onForward.
    const Actions actions = actions_;
    cancel();
    if (actions.onForward)
        actions.onForward(forward);
}

// ---------------------------------------------------------------------------------------------
// Appearance

void ComposeView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A view can be shown again after being hidden or minimised; the opening focus is given only
    // the first time, so the caret stays where the user left it.
    if (appeared_)
        return;
    appeared_ = true;
    // Waits for the event loop, so that the show event is over first. With this as context, the
    // call is dropped if the view is destroyed before it runs.
    QTimer::singleShot(0, this, [this] { focusOnAppearance(); });
}

bool ComposeView::opensOnText() const
{
    // A reply with its recipients filled in has only the text left to write. A new message or a
    // forward opens on the recipients, unless it is a resumed draft.
    return resumingDraft_ || (kind() == Kind::reply && !draft_.recipients.isEmpty());
}

QWidget* ComposeView::openingControl() const
{
    if (opensOnText() || !recipients_)
        return editor_;
    return recipients_->editor();
}

void ComposeView::focusOnAppearance()
{
    // In the other cases the focus is left alone here; the recipient field has its own autofocus
    // option, set in buildFields().
    if (!opensOnText())
        return;
    editor_->setFocus(Qt::OtherFocusReason);
    if (resumingDraft_) {
        // A resumed draft opens with the caret after its last character.
        QTextCursor cursor = editor_->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor_->setTextCursor(cursor);
        editor_->ensureCursorVisible();
    }
}

void ComposeView::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised; only a
    // hide made by the program flushes the draft.
    if (!event->spontaneous())
        flush();
}

}  // namespace veltrona
