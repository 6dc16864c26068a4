#include "reading/ReadingView.h"

#include "compose/InlineReply.h"
#include "letters/AttachmentPreviewWindow.h"
#include "letters/LetterBodyViews.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/MailboxCloseButton.h"
#include "look/MailboxShortcuts.h"
#include "look/OverlayScrollBar.h"
#include "look/RoundedButton.h"
#include "look/RowActionButton.h"
#include "look/SidePeakHeader.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "model/TextDirection.h"
#include "notices/PacerWaitWatch.h"
#include "platform/Concurrent.h"
#include "reading/LetterHeader.h"
#include "store/Mailbox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace veltrona {

namespace {

constexpr int columnWidth = 625;

QFont subjectFont()
{
    QFont font = VeltronaFont::face("SFProText-Semibold", 30, TextStyle::title2);
    font.setWeight(QFont::Bold);
    return font;
}

// A one-point line in the separator colour of the current appearance.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        VeltronaAccessibility::markDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), VeltronaColors::separator()); }
};

RowActionButton* toolButton(const QString& title, VeltronaIcon icon, QWidget* parent)
{
    auto* button = new RowActionButton(parent);
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setIcon(veltronaQIcon(icon, VeltronaColors::primaryLabel()));
    button->setIconSize(QSize(16, 16));
    return button;
}

void setTool(RowActionButton* button, const QString& title, VeltronaIcon icon)
{
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setIcon(veltronaQIcon(icon, VeltronaColors::primaryLabel()));
}

// The pane's scrolling: the reader's Tab brings the control it reaches into sight, as in any
// scroll area; a focus that moves on because its control was disabled or hidden (a chip waiting
// for its download, a reply being sent) moves nothing, and the reader keeps their place.
class ReadingScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override
    {
        const QWidget* leaving = window()->focusWidget();
        if (leaving && leaving->isVisible() && leaving->isEnabled())
            return QScrollArea::focusNextPrevChild(next);
        return QWidget::focusNextPrevChild(next);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading pane

ReadingView::ReadingView(Conversation conversation, Mailbox& mailbox, QString logoKey, std::optional<QString> previousID,
                         std::optional<QString> nextID, bool inSidePeak, Actions actions, QWidget* parent,
                         Services services)
    : QWidget(parent), conversation_(std::move(conversation)), mailbox_(&mailbox), logoKey_(std::move(logoKey)),
      previousID_(std::move(previousID)), nextID_(std::move(nextID)), inSidePeak_(inSidePeak),
      actions_(std::move(actions)), services_(std::move(services))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();

    // The column of the pane: at most 625 points wide plus its padding, centred in the width.
    const int side = inSidePeak_ ? 30 : 38;
    column_ = new QWidget;
    column_->setMaximumWidth(columnWidth + 2 * side);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(side, inSidePeak_ ? 26 : 45, side, 45);
    stack->setSpacing(24);

    auto* headerBlock = new QVBoxLayout;
    headerBlock->setSpacing(24);
    if (inSidePeak_) {
        // The toolbar stays above the scrolling content, in the panel's header strip.
        toolbar_->layout()->setContentsMargins(12, 0, 30, 0);
        layout->addWidget(new SidePeakHeader(toolbar_, this));
    } else {
        headerBlock->addWidget(toolbar_);
    }
    // A subject of one long word breaks inside it rather than run past the pane's edge.
    subject_ = new WrappingLabel(column_);
    subject_->setFont(subjectFont());
    VeltronaAccessibility::markHeading(subject_);
    headerBlock->addWidget(subject_);
    stack->addLayout(headerBlock);

    sendNoticeLabel_ = new VeltronaIconLabel(VeltronaIcon::sent, QString(), 14, column_);
    sendNoticeLabel_->textLabel()->setFont(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout));
    sendNoticeLabel_->textLabel()->setWordWrap(true);
    keepSecondaryText(sendNoticeLabel_);
    sendNoticeLabel_->hide();
    // A reply sent is heard as the window's notices are.
    VeltronaAccessibility::markAlert(sendNoticeLabel_);
    stack->addWidget(sendNoticeLabel_);

    errorBox_ = new QWidget(column_);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(12);
    errorLabel_ = new QLabel(errorBox_);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keepSecondaryText(errorLabel_);
    errorLayout->addWidget(errorLabel_);
    retryButton_ = new RoundedButton(QStringLiteral("Réessayer"), errorBox_);
    connect(retryButton_, &QPushButton::clicked, this, &ReadingView::retry);
    errorLayout->addWidget(retryButton_, 0, Qt::AlignLeft);
    // Often enough for the seconds to go down one by one.
    errorTicker_ = new QTimer(this);
    errorTicker_->setInterval(std::chrono::milliseconds(250));
    connect(errorTicker_, &QTimer::timeout, this, &ReadingView::refreshError);
    errorBox_->hide();
    stack->addWidget(errorBox_);

    lettersBox_ = new QWidget(column_);
    lettersLayout_ = new QVBoxLayout(lettersBox_);
    lettersLayout_->setContentsMargins(0, 0, 0, 0);
    lettersLayout_->setSpacing(24);
    emptyLabel_ = new QLabel(emptyText(), lettersBox_);
    emptyLabel_->setWordWrap(true);
    keepSecondaryText(emptyLabel_);
    emptyLabel_->hide();
    lettersBox_->hide();
    stack->addWidget(lettersBox_);

    waitLabel_ = new QLabel(column_);
    waitLabel_->setWordWrap(true);
    waitLabel_->setTextFormat(Qt::PlainText);
    keepSecondaryText(waitLabel_);
    waitLabel_->hide();
    stack->addWidget(waitLabel_);

    skeleton_ = new LetterSkeleton(true, column_);
    stack->addWidget(skeleton_);
    stack->addStretch(1);

    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->addStretch(0);
    centre->addWidget(column_, 1);
    centre->addStretch(0);

    scroll_ = new ReadingScrollArea(this);
    // The letters and controls in it take the focus; the scroll view is no stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar stands over the pane's edge: the centred column stays where it is whether the page
    // scrolls (a long conversation) or not (an error, a short letter).
    new OverlayScrollBar(scroll_);
    // The pane paints the background behind its scrolling content.
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    // setWidget() turns the filling on; the pane's own background shows through instead.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);
    // After an inline reply is sent, the end of the conversation, with the reply, stays in sight
    // while the letters load and take their heights, until the reader moves the pane.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (keepEndInSight_)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { keepEndInSight_ = false; });

    // The headers follow the folder and the search (sent mail shows its recipients there) and
    // the session (the reply menu); the toolbar and a waiting mark-read follow the store's flags.
    auto followStore = [this] {
        refreshControls();
        for (LetterBlock* block : letterBlocks())
            block->refresh();
        checkReadyToMarkRead();
    };
    connect(mailbox_, &Mailbox::changed, this, followStore);
    connect(mailbox_, &Mailbox::shownListChanged, this, followStore);
    followAppearance(this, [this] { refreshControls(); });
    // Last: it tells at once of a wait already under way, which redraws the whole pane.
    new PacerWaitWatch(
        mailbox, [id = conversation_.id](const Mailbox& m) { return m.letterWait(id); },
        [this](const std::optional<QString>& notice) {
            waitLabel_->setText(notice.value_or(QString()));
            refreshContent();
        },
        this);
    refreshContent();
}

ReadingView::~ReadingView()
{
    // Answers still on their way find nothing to change; requests nobody waits for stop.
    ++loadGeneration_;
    loadCancellation_.cancel();
    ++attachmentGeneration_;
    attachmentCancellation_.cancel();
}

QString ReadingView::sameThreadNotice()
{
    return QStringLiteral("Message envoyé dans cette conversation.");
}

QString ReadingView::otherThreadNotice()
{
    return QStringLiteral("Gmail a envoyé le message dans une autre conversation.");
}

QString ReadingView::emptyText()
{
    return QStringLiteral("Aucun message dans cette conversation.");
}

QString ReadingView::attachmentAlertTitle()
{
    return QStringLiteral("Impossible d’ouvrir la pièce jointe");
}

void ReadingView::buildToolbar()
{
    toolbar_ = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(0, 0, 0, 0);

    closeButton_ = new MailboxCloseButton(inSidePeak_, [this] {
        if (actions_.closeConversation)
            actions_.closeConversation();
    }, toolbar_);
    auto* shortcut = new QShortcut(inSidePeak_ ? QKeySequence(Qt::Key_Escape) : QKeySequence(Qt::CTRL | Qt::Key_BracketLeft),
                                   closeButton_);
    connect(shortcut, &QShortcut::activated, closeButton_, &QAbstractButton::click);
    row->addWidget(closeButton_);
    row->addStretch(1);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(4);
    previousButton_ = toolButton(QStringLiteral("Conversation précédente"), VeltronaIcon::up, toolbar_);
    nextButton_ = toolButton(QStringLiteral("Conversation suivante"), VeltronaIcon::down, toolbar_);
    connect(previousButton_, &QAbstractButton::clicked, this, [this] {
        if (previousID_ && actions_.openConversation)
            actions_.openConversation(*previousID_);
    });
    connect(nextButton_, &QAbstractButton::clicked, this, [this] {
        if (nextID_ && actions_.openConversation)
            actions_.openConversation(*nextID_);
    });
    navigation->addWidget(previousButton_);
    navigation->addWidget(nextButton_);
    row->addLayout(navigation);

    auto* changes = new QHBoxLayout;
    changes->setSpacing(4);
    readStateButton_ = toolButton(QString(), VeltronaIcon::envelope, toolbar_);
    archiveButton_ = toolButton(QStringLiteral("Archiver"), VeltronaIcon::archive, toolbar_);
    forwardButton_ = toolButton(QStringLiteral("Transférer"), VeltronaIcon::forward, toolbar_);
    connect(readStateButton_, &QAbstractButton::clicked, this, [this] {
        readStateRefocus_ = readStateButton_->hasFocus();
        if (mailbox_)
            mailbox_->modify(conversation_.id,
                             conversation_.unread ? ConversationAction::markRead : ConversationAction::markUnread);
        // Refused at once: the button kept the focus.
        if (readStateButton_->isEnabled())
            readStateRefocus_ = false;
    });
    connect(archiveButton_, &QAbstractButton::clicked, this, [this] {
        if (mailbox_)
            mailbox_->modify(conversation_.id, ConversationAction::archive);
    });
    connect(forwardButton_, &QAbstractButton::clicked, this, [this] {
        if (letters_ && !letters_->isEmpty())
            compose(MailAction::forward, letters_->last());
    });
    changes->addWidget(readStateButton_);
    changes->addWidget(archiveButton_);
    changes->addWidget(forwardButton_);
    row->addLayout(changes);
}

void ReadingView::setConversation(const Conversation& conversation)
{
    if (conversation.id != conversation_.id || conversation == conversation_)
        return;
    conversation_ = conversation;
    refreshControls();
    if (shown_ && !loadPending_ && loadKey_ != Request{conversation_.messageIDs, attempt_})
        startLoading();
    checkReadyToMarkRead();
}

void ReadingView::setNeighbors(std::optional<QString> previousID, std::optional<QString> nextID)
{
    previousID_ = std::move(previousID);
    nextID_ = std::move(nextID);
    refreshControls();
}

void ReadingView::setLogoKey(const QString& key)
{
    if (logoKey_ == key)
        return;
    logoKey_ = key;
    for (LetterBlock* block : letterBlocks())
        block->setLogoKey(key);
}

QList<LetterBlock*> ReadingView::letterBlocks() const
{
    QList<LetterBlock*> result;
    for (const QPointer<LetterBlock>& block : blocks_)
        if (block)
            result.append(block);
    return result;
}

bool ReadingView::readyToMarkRead() const
{
    return pendingRead_ && pendingRead_->messageIDs == conversation_.messageIDs && pendingRead_->attempt == attempt_
        && mailbox_ && mailbox_->canChangeConversation();
}

void ReadingView::checkReadyToMarkRead()
{
    if (!readyToMarkRead())
        return;
    pendingRead_.reset();
    mailbox_->modify(conversation_.id, ConversationAction::markRead);
    Q_EMIT markedRead();
}

void ReadingView::refreshControls()
{
    // Shown in the order its characters are stored: an override would let "invoice\u202Egpj.exe"
    // read "invoiceexe.jpg".
    const QString subject = direction::withoutOverrides(conversation_.subject);
    subject_->setFont(VeltronaFont::forMailText(subjectFont(), subject));
    subject_->setText(subject);
    // The focus lands on this button as the conversation opens: the subject is heard with it.
    closeButton_->setAccessibleDescription(subject.simplified());
    previousButton_->setEnabled(previousID_.has_value());
    nextButton_->setEnabled(nextID_.has_value());
    setTool(previousButton_, QStringLiteral("Conversation précédente"), VeltronaIcon::up);
    setTool(nextButton_, QStringLiteral("Conversation suivante"), VeltronaIcon::down);
    if (conversation_.unread)
        setTool(readStateButton_, QStringLiteral("Marquer comme lu"), VeltronaIcon::openEnvelope);
    else
        setTool(readStateButton_, QStringLiteral("Marquer comme non lu"), VeltronaIcon::envelope);
    setTool(archiveButton_, QStringLiteral("Archiver"), VeltronaIcon::archive);
    setTool(forwardButton_, QStringLiteral("Transférer"), VeltronaIcon::forward);
    const bool canChange = mailbox_ && mailbox_->canChangeConversation();
    readStateButton_->setEnabled(canChange);
    if (canChange && readStateRefocus_) {
        readStateRefocus_ = false;
        if (!readStateButton_->hasFocus() && isVisible())
            readStateButton_->setFocus(actionFocusReason());
    }
    archiveButton_->setVisible(mailbox_ && mailbox_->offersArchiving(conversation_));
    archiveButton_->setEnabled(canChange);
    forwardButton_->setEnabled(letters_ && !letters_->isEmpty() && letters_->last().envelope.has_value());
    sendNoticeLabel_->showNotice(sendNotice_);
}

void ReadingView::refreshContent()
{
    // "Réessayer" going with the focus: the page's first control has it, as a click left it (no
    // ring) or a key did, not the control Qt would pass it to elsewhere in the window.
    const FocusOrder::HandOver handOver;
    const QWidget* focus = window()->focusWidget();
    const bool focusInError = focus && errorBox_->isAncestorOf(focus);
    errorBox_->setVisible(error_.has_value());
    refreshError();
    lettersBox_->setVisible(!error_ && letters_.has_value());
    skeleton_->setVisible(!error_ && !letters_);
    waitLabel_->setVisible(!error_ && !letters_ && !waitLabel_->text().isEmpty());
    if (focusInError && !errorBox_->isVisible())
        FocusOrder::focusFirst(this, actionFocusReason());
    Q_EMIT contentChanged();
}

void ReadingView::refreshError()
{
    const auto now = std::chrono::steady_clock::now();
    const bool held = error_ && errorHeldUntil_ && now < *errorHeldUntil_;
    if (error_)
        errorLabel_->setText(held ? Mailbox::heldBackNotice(*error_, *errorHeldUntil_, now) : *error_);
    // Asking again before Gmail's pause ends would only fail again: the button says when it can work.
    retryButton_->setText(Mailbox::retryLabel(held ? errorHeldUntil_ : std::nullopt, now));
    retryButton_->setEnabled(!held);
    if (held && !errorTicker_->isActive())
        errorTicker_->start();
    else if (!held)
        errorTicker_->stop();
}

void ReadingView::refreshLetters()
{
    if (!mailbox_ || !letters_)
        return;
    // Letters already shown keep their views (a web page is not loaded twice); the order, the
    // dividers and the reply box are laid out again.
    QHash<QString, LetterBlock*> kept;
    for (LetterBlock* block : letterBlocks())
        kept.insert(block->letter().id, block);
    while (QLayoutItem* item = lettersLayout_->takeAt(0))
        delete item;
    qDeleteAll(dividers_);
    dividers_.clear();
    blocks_.clear();

    emptyLabel_->setVisible(letters_->isEmpty());
    lettersLayout_->addWidget(emptyLabel_);
    LetterBlock::Context context;
    context.logoKey = logoKey_;
    context.logos = services_.logos;
    context.opener = services_.opener;
    const QPointer<ReadingView> self(this);
    context.openAttachment = [self](const QString& messageID, const MailAttachment& attachment, QWidget* chip) {
        if (self)
            self->openAttachment(messageID, attachment, chip);
    };
    context.compose = [self](MailAction action, const Letter& letter) {
        if (self)
            self->compose(action, letter);
    };
    for (int i = 0; i < letters_->size(); ++i) {
        const Letter& letter = letters_->at(i);
        LetterBlock* block = kept.take(letter.id);
        if (block)
            block->setLetter(letter);
        else
            block = new LetterBlock(letter, *mailbox_, context, lettersBox_);
        lettersLayout_->addWidget(block);
        blocks_.append(block);
        if (i + 1 < letters_->size()) {
            auto* divider = new Divider(lettersBox_);
            lettersLayout_->addWidget(divider);
            dividers_.append(divider);
        }
    }
    qDeleteAll(kept);

    if (letters_->isEmpty()) {
        delete inlineReply_.data();
    } else if (inlineReply_) {
        inlineReply_->setLatest(letters_->last());
    } else {
        InlineReply::Actions replyActions;
        replyActions.authorizeSending = actions_.authorizeSending;
        replyActions.cancelAuthorization = actions_.cancelAuthorization;
        replyActions.forward = [self](const Letter& letter) {
            if (self)
                self->compose(MailAction::forward, letter);
        };
        replyActions.onSent = [self, sent = sentCallback()](const SentMail& mail) {
            if (self)
                self->showEndAfterSending();
            sent(mail);
        };
        inlineReply_ = new InlineReply(conversation_.id, letters_->last(), *mailbox_, std::move(replyActions), lettersBox_);
    }
    if (inlineReply_) {
        lettersLayout_->addSpacing(8);
        lettersLayout_->addWidget(inlineReply_);
    }
    refreshAttachments();
    refreshControls();
}

void ReadingView::refreshAttachments()
{
    const bool busy = attachmentRequest_.has_value() || previewFile_.has_value();
    for (LetterBlock* block : letterBlocks()) {
        std::optional<int> requested;
        if (attachmentRequest_ && attachmentRequest_->messageID == block->letter().id)
            requested = attachmentRequest_->attachment.id;
        block->setAttachmentState(requested, busy);
    }
}

// ---------------------------------------------------------------------------------------------
// Letters

void ReadingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    loadPending_ = true;
    // The letters load once the pane is on screen; the demo answers at once, so the first paint
    // comes first.
    if (settles_)
        QTimer::singleShot(settleTime, this, &ReadingView::startLoading);
    else
        QMetaObject::invokeMethod(this, &ReadingView::startLoading, Qt::QueuedConnection);
}

void ReadingView::keyPressEvent(QKeyEvent* event)
{
    // The reader's keys move the pane wherever the focus is on the page, but in a text field.
    if (MailboxShortcuts::editableFocus(window()) || !pageByKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool ReadingView::pageByKey(const QKeyEvent& event)
{
    std::optional<QAbstractSlider::SliderAction> action;
    switch (event.key()) {
    case Qt::Key_Home:
        action = QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        action = QAbstractSlider::SliderToMaximum;
        break;
    case Qt::Key_PageUp:
        action = QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_Space:
        action = event.modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                       : QAbstractSlider::SliderPageStepAdd;
        break;
    default:
        break;
    }
    if (!action || (event.modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    scroll_->verticalScrollBar()->triggerAction(*action);
    return true;
}

void ReadingView::showEndAfterSending()
{
    keepEndInSight_ = true;
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ReadingView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), VeltronaColors::textBackground());
}

void ReadingView::startLoading()
{
    loadPending_ = false;
    const Request key{conversation_.messageIDs, attempt_};
    loadKey_ = key;
    const int generation = ++loadGeneration_;
    // Letters already shown stay until the new ones replace them.
    error_.reset();
    errorHeldUntil_.reset();
    pendingRead_.reset();
    refreshContent();
    loadCancellation_.cancel();
    loadCancellation_ = Cancellation();
    detach(runLoad(QPointer<ReadingView>(this), mailbox_, conversation_.id, key, conversation_.unread, generation,
                   loadCancellation_));
}

void ReadingView::retry()
{
    ++attempt_;
    startLoading();
}

QString ReadingView::descriptionOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return known.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return {};
}

QCoro::Task<void> ReadingView::runLoad(QPointer<ReadingView> self, QPointer<Mailbox> store, QString conversationID,
                                       Request key, bool unread, int generation, Cancellation cancellation)
{
    if (!store)
        co_return;
    QList<Letter> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await store->letters(conversationID, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer load, or the pane's end, makes this answer count for nothing.
    if (!self || self->loadGeneration_ != generation)
        co_return;
    if (failure) {
        if (isCancellation(failure))
            co_return;
        self->error_ = descriptionOf(failure);
        self->errorHeldUntil_ = Mailbox::heldBackUntil(failure);
        self->refreshContent();
        co_return;
    }
    self->letters_ = std::move(loaded);
    if (unread && !self->letters_->isEmpty())
        self->pendingRead_ = key;
    self->refreshLetters();
    self->refreshContent();
    self->checkReadyToMarkRead();
}

}  // namespace veltrona
