// What the reader does with a letter on the reading page: opens its attachments (fetched, staged
// and previewed, or an alert), replies in a sheet over the window, forwards in the window's composer.
#include "reading/ReadingView.h"

#include "look/FocusOrder.h"
#include "look/WindowActivation.h"
#include "platform/Concurrent.h"
#include "store/AttachmentPreview.h"
#include "store/Mailbox.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// Holds the mailbox by QPointer, since callers detach this task and do not keep the mailbox alive
// for it; a mailbox already destroyed means there is nothing to do.
QCoro::Task<void> refreshFolder(QPointer<Mailbox> store)
{
    if (store)
        co_await store->refresh();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reply sheet

ReplySheet::ReplySheet(const MailComposition& composition, Mailbox& mailbox, ComposeView::Actions actions, QWidget* parent)
    : QDialog(parent), mailbox_(&mailbox)
{
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    composer_ = new ComposeView(composition, mailbox, ComposeView::Presentation::sheet, std::move(actions), this);
    layout->addWidget(composer_);
    resize(640, 560);
}

// Closing is refused while a message is being sent or the mailbox is still connecting; a composer
// or mailbox that is gone counts as idle. Both reject() (the Escape key) and closeEvent() (the
// window's close button) ask here, while closeReplySheet() calls done() and so does not.
bool ReplySheet::canClose() const
{
    return !(composer_ && composer_->sending()) && !(mailbox_ && mailbox_->connecting());
}

void ReplySheet::reject()
{
    if (canClose())
        QDialog::reject();
}

bool ReplySheet::focusNextPrevChild(bool next)
{
    return FocusOrder::step(this, next);
}

void ReplySheet::closeEvent(QCloseEvent* event)
{
    if (!canClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Attachments

void ReadingView::openAttachment(const QString& messageID, const MailAttachment& attachment, QWidget* chip)
{
    // One attachment at a time: a click is ignored while another is being fetched or its preview
    // is open.
    if (attachmentRequest_ || previewFile_)
        return;
    previewChip_ = chip;
    setAttachmentRequest(AttachmentRequest{messageID, attachment});
}

void ReadingView::setAttachmentRequest(std::optional<AttachmentRequest> request)
{
    attachmentRequest_ = std::move(request);
    // Each call makes earlier runs stale, also the call that clears the request: a run started as
    // generation 1 is out of date once clearing moves the count to 2. The count moves before the
    // cancellation, so a cancelled run that resumes finds itself superseded and shows no alert.
    const int generation = ++attachmentGeneration_;
    refreshAttachments();
    attachmentCancellation_.cancel();
    // The next run gets a Cancellation of its own, apart from the one just cancelled.
    attachmentCancellation_ = Cancellation();
    if (attachmentRequest_)
        detach(runAttachment(QPointer<ReadingView>(this), mailbox_, *attachmentRequest_, generation,
                             attachmentCancellation_));
}

QCoro::Task<void> ReadingView::runAttachment(QPointer<ReadingView> self, QPointer<Mailbox> store,
                                             AttachmentRequest request, int generation, Cancellation cancellation)
{
    // The pane can be destroyed or asked for something else during each co_await, so `self` is
    // used only after this test, which checks the pointer before it reads the count.
    auto current = [&] { return self && self->attachmentGeneration_ == generation; };
    if (!store)
        co_return;
    // Kept until after the handler, so that success, failure and cancellation all pass the same
    // test for a stale run first.
    std::exception_ptr failure;
    QString staged;
    try {
        const QByteArray bytes = co_await store->attachmentData(request.attachment, request.messageID, cancellation);
        if (current())
            staged = co_await AttachmentPreview::stage(bytes, request.attachment.filename);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current()) {
        // The pane went or asked for something else meanwhile: no preview, no alert, no copy.
        if (!staged.isEmpty())
            AttachmentPreview::remove(staged);
        co_return;
    }
    // Clearing the request lets the user open an attachment again; a cancellation ends there,
    // while other failures also raise the alert.
    if (failure) {
        self->setAttachmentRequest(std::nullopt);
        if (!isCancellation(failure))
            self->showAttachmentError(descriptionOf(failure));
        co_return;
    }
    // The preview is set before the request is cleared, so openAttachment() finds at least one of
    // them set throughout and cannot start a second fetch in between.
    self->setPreviewFile(staged, request.attachment.declaredType);
    self->setAttachmentRequest(std::nullopt);
}

void ReadingView::setPreviewFile(std::optional<QString> file, QString declaredType)
{
    if (previewFile_ == file)
        return;
    // The preview window owns its staged copy: closing it removes the copy (one handed to
    // another application goes at quit, once that application had time to read it).
    if (preview_) {
        // preview_ is cleared and the signals are cut before close(): otherwise the old window's
        // `finished` could come back into this method and clear the preview while it is being
        // replaced. Deletion is deferred because this may itself run from that window's
        // `finished`.
        AttachmentPreviewWindow* old = preview_;
        preview_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    previewFile_ = std::move(file);
    if (previewFile_) {
        auto* window = new AttachmentPreviewWindow(*previewFile_, services_.opener, this, std::move(declaredType));
        preview_ = window;
        // Closed, the preview gives the keys back to the attachment's button.
        if (previewChip_)
            WindowActivation::returnFocusWhenHidden(window, previewChip_);
        connect(window, &AttachmentPreviewWindow::failed, this, &ReadingView::showAttachmentError);
        connect(window, &AttachmentPreviewWindow::finished, this, [this, window] {
            if (preview_ == window)
                setPreviewFile(std::nullopt);
        });
        window->start();
    }
    refreshAttachments();
}

void ReadingView::showAttachmentError(const QString& description)
{
    attachmentError_ = description;
    if (attachmentAlert_)
        attachmentAlert_->deleteLater();
    auto* alert = new QMessageBox(this);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QString());
    alert->setText(attachmentAlertTitle());
    alert->setInformativeText(description);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QDialog::finished, this, [this, alert] {
        // An earlier alert that finishes late must not wipe the text of the one that replaced it.
        if (attachmentAlert_ == alert)
            attachmentError_.reset();
    });
    attachmentAlert_ = alert;
    // Back to the attachment that failed, or wherever the focus was when the failure came.
    if (QWidget* opener = window()->focusWidget())
        WindowActivation::returnFocusAfter(alert, opener);
    // Returns at once; the end of the alert is handled by the `finished` connection above.
    alert->open();
}

// ---------------------------------------------------------------------------------------------
// Replies and forwards

void ReadingView::compose(MailAction action, const Letter& letter)
{
    if (!letter.envelope)
        return;
    MailComposition composition;
    composition.thread = MailComposition::Thread{conversation_.id, action, letter, *letter.envelope};
    composition.isFeedback = false;
    // A forward leaves an open reply sheet alone and, with no presentComposer set, does nothing.
    if (action == MailAction::forward) {
        if (actions_.presentComposer)
            actions_.presentComposer(composition, sentCallback());
        return;
    }
    // Closing the old sheet resets replyDraft_, so the new draft is stored only afterwards.
    closeReplySheet();
    replyDraft_ = composition;
    openReplySheet();
}

void ReadingView::openReplySheet()
{
    if (!replyDraft_ || !mailbox_)
        return;
    const QPointer<ReadingView> self(this);
    ComposeView::Actions sheetActions;
    sheetActions.authorizeSending = actions_.authorizeSending;
    sheetActions.cancelAuthorization = actions_.cancelAuthorization;
    sheetActions.onForward = [self](const MailComposition& composition) {
        if (self && self->actions_.presentComposer)
            self->actions_.presentComposer(composition, self->sentCallback());
    };
    sheetActions.onClose = [self] {
        if (self)
            self->closeReplySheet();
    };
    sheetActions.onSent = sentCallback();
    auto* sheet = new ReplySheet(*replyDraft_, *mailbox_, std::move(sheetActions), this);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // False when closeReplySheet() started the closing, as it has let go of the sheet
        // beforehand; a newer sheet and its draft are then left untouched.
        if (replySheet_ == sheet) {
            replySheet_ = nullptr;
            replyDraft_.reset();
        }
        // The composer goes with its sheet (and writes its draft as it goes).
        sheet->deleteLater();
    });
    replySheet_ = sheet;
    sheet->open();
}

void ReadingView::closeReplySheet()
{
    if (!replySheet_)
        return;
    ReplySheet* sheet = replySheet_;
    // Cleared before done(), which emits `finished` at once: the handler then only schedules the
    // sheet's deletion.
    replySheet_ = nullptr;
    replyDraft_.reset();
    sheet->done(QDialog::Rejected);
}

std::function<void(const SentMail&)> ReadingView::sentCallback()
{
    // A forward sent after the user moved on still refreshes the folder; only a pane that is
    // still there shows the notice.
    return [self = QPointer<ReadingView>(this), store = mailbox_](const SentMail& sent) {
        if (self)
            self->didSend(sent);
        else
            detach(refreshFolder(store));
    };
}

void ReadingView::didSend(const SentMail& sent)
{
    // A message sent in the conversation on the page reloads it, though only while the pane is
    // shown; attempt_ moves on either way. Mail that went to another thread changes only the
    // notice. The controls and the folder are refreshed in both cases.
    if (sent.threadId == conversation_.id) {
        sendNotice_ = sameThreadNotice();
        ++attempt_;
        if (shown_)
            startLoading();
    } else {
        sendNotice_ = otherThreadNotice();
    }
    refreshControls();
    detach(refreshFolder(mailbox_));
}

}  // namespace veltrona
