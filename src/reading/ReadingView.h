#pragma once

#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "letters/AttachmentPreviewWindow.h"
#include "letters/HTMLLetterView.h"
#include "look/WrappingLabel.h"
#include "model/MailComposition.h"
#include "model/MailRecords.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace veltrona {

class DomainLogoService;
class LetterBlock;
class LetterSkeleton;
class Mailbox;
class MailboxCloseButton;
class RowActionButton;
class VeltronaIconLabel;

// What the letters of a reading pane are built with besides the store (tests aim these elsewhere).
struct ReadingServices {
    UrlOpener opener = desktopUrlOpener();
    DomainLogoService* logos = nullptr;  // none: the shared service
};

// The sheet of a reply started from a letter: the composer in its sheet presentation, modal for
// the window. It stays while the composer sends or a sign-in runs.
class ReplySheet final : public QDialog {
    Q_OBJECT

public:
    ReplySheet(const MailComposition& composition, Mailbox& mailbox, ComposeView::Actions actions, QWidget* parent);

    ComposeView* composer() const { return composer_; }
    // Whether the sheet may close now.
    bool canClose() const;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<Mailbox> mailbox_;
    ComposeView* composer_ = nullptr;
};

// The pane of one open conversation: subject and toolbar, its letters loaded from the store
// (each with its header, body and attachments), the reply box under the last one. It marks an
// unread conversation read once its letters are shown, downloads and previews attachments,
// opens replies in a sheet and hands forwards to the window's composer.
class ReadingView final : public QWidget {
    Q_OBJECT

public:
    // What the window gives the pane to call.
    struct Actions {
        std::function<void(const QString&)> openConversation;
        std::function<void()> closeConversation;
        std::function<void()> authorizeSending;
        std::function<void()> cancelAuthorization;
        std::function<void(const MailComposition&, std::function<void(const SentMail&)>)> presentComposer;
    };

    // The key of one load of the letters, and of a mark-read waiting for the store.
    struct Request {
        QStringList messageIDs;
        int attempt = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    // The attachment being downloaded: equal when the letter and the position are.
    struct AttachmentRequest {
        QString messageID;
        MailAttachment attachment;
        friend bool operator==(const AttachmentRequest& a, const AttachmentRequest& b)
        {
            return a.messageID == b.messageID && a.attachment.id == b.attachment.id;
        }
    };

    using Services = ReadingServices;

    ReadingView(Conversation conversation, Mailbox& mailbox, QString logoKey, std::optional<QString> previousID,
                std::optional<QString> nextID, bool inSidePeak, Actions actions, QWidget* parent = nullptr,
                Services services = {});
    ~ReadingView() override;

    // The same conversation with newer fields (more messages, read state): the pane keeps its
    // state; new message ids load the letters again.
    void setConversation(const Conversation& conversation);
    void setNeighbors(std::optional<QString> previousID, std::optional<QString> nextID);
    // The logo key saved in the settings: the letter headers follow it.
    void setLogoKey(const QString& key);
    const QString& logoKey() const { return logoKey_; }

    const Conversation& conversation() const { return conversation_; }
    bool inSidePeak() const { return inSidePeak_; }
    const std::optional<QList<Letter>>& letters() const { return letters_; }
    const std::optional<QString>& error() const { return error_; }
    int attempt() const { return attempt_; }
    const std::optional<Request>& pendingRead() const { return pendingRead_; }
    bool readyToMarkRead() const;
    const std::optional<MailComposition>& replyDraft() const { return replyDraft_; }
    ReplySheet* replySheet() const { return replySheet_; }
    const std::optional<QString>& sendNotice() const { return sendNotice_; }
    const std::optional<AttachmentRequest>& attachmentRequest() const { return attachmentRequest_; }
    const std::optional<QString>& previewFile() const { return previewFile_; }
    AttachmentPreviewWindow* previewWindow() const { return preview_; }
    const std::optional<QString>& attachmentError() const { return attachmentError_; }
    QMessageBox* attachmentAlert() const { return attachmentAlert_; }

    // Starts a reply (in the sheet) or a forward (in the window's composer) of a letter that has
    // an envelope; does nothing for one without.
    void compose(MailAction action, const Letter& letter);
    // A reply or forward from this pane was sent.
    void didSend(const SentMail& sent);
    // Loads the letters again ("Réessayer").
    void retry();
    // Downloads an attachment and previews it.
    void openAttachment(const QString& messageID, const MailAttachment& attachment, QWidget* chip = nullptr);
    // The pane was reached by walking from conversation to conversation: its letters load only
    // once the reader has stayed on it for `settleTime`, so that those passed over are neither
    // fetched nor marked read.
    void loadOnceSettled() { settles_ = true; }
    // Well under the time a reader takes to look; tests of a busy machine may lengthen it.
    static inline std::chrono::milliseconds settleTime{200};

    // The pieces, for the host and tests.
    QWidget* toolbar() const { return toolbar_; }
    MailboxCloseButton* closeButton() const { return closeButton_; }
    RowActionButton* previousButton() const { return previousButton_; }
    RowActionButton* nextButton() const { return nextButton_; }
    RowActionButton* readStateButton() const { return readStateButton_; }
    RowActionButton* archiveButton() const { return archiveButton_; }
    RowActionButton* forwardButton() const { return forwardButton_; }
    WrappingLabel* subjectLabel() const { return subject_; }
    VeltronaIconLabel* sendNoticeLabel() const { return sendNoticeLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* retryButton() const { return retryButton_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    // What the loading letters wait for in the request pacer, when it lasts.
    QLabel* waitLabel() const { return waitLabel_; }
    LetterSkeleton* skeleton() const { return skeleton_; }
    QList<LetterBlock*> letterBlocks() const;
    InlineReply* inlineReply() const { return inlineReply_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Moves the pane for one of the reader's paging keys (Home, End, Page Up, Page Down, Space and
    // Shift+Space), wherever the focus is; whether the key was one.
    bool pageByKey(const QKeyEvent& event);

    static QString sameThreadNotice();
    static QString otherThreadNotice();
    static QString emptyText();
    static QString attachmentAlertTitle();

Q_SIGNALS:
    // The letters shown, an error or the placeholder changed.
    void contentChanged();
    // A mark-read left for the store.
    void markedRead();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showEndAfterSending();
    void buildToolbar();
    void refreshControls();
    void refreshContent();
    // The error's words and "Réessayer", which count down while Gmail's pause lasts.
    void refreshError();
    void refreshLetters();
    void refreshAttachments();
    void checkReadyToMarkRead();
    void startLoading();
    void setAttachmentRequest(std::optional<AttachmentRequest> request);
    // `declaredType`: the media type the letter gives the file.
    void setPreviewFile(std::optional<QString> file, QString declaredType = {});
    void showAttachmentError(const QString& description);
    void openReplySheet();
    void closeReplySheet();
    std::function<void(const SentMail&)> sentCallback();
    // The text of a failure, as the pane and its alerts show it.
    static QString descriptionOf(std::exception_ptr error);
    static QCoro::Task<void> runLoad(QPointer<ReadingView> self, QPointer<Mailbox> store, QString conversationID,
                                     Request key, bool unread, int generation, Cancellation cancellation);
    static QCoro::Task<void> runAttachment(QPointer<ReadingView> self, QPointer<Mailbox> store,
                                           AttachmentRequest request, int generation, Cancellation cancellation);

    Conversation conversation_;
    QPointer<Mailbox> mailbox_;
    QString logoKey_;
    std::optional<QString> previousID_;
    std::optional<QString> nextID_;
    bool inSidePeak_;
    Actions actions_;
    Services services_;

    std::optional<QList<Letter>> letters_;
    std::optional<QString> error_;
    // The end of the pause Gmail asked for, when the error came of one.
    std::optional<std::chrono::steady_clock::time_point> errorHeldUntil_;
    int attempt_ = 0;
    std::optional<Request> pendingRead_;
    std::optional<MailComposition> replyDraft_;
    std::optional<QString> sendNotice_;
    std::optional<AttachmentRequest> attachmentRequest_;
    std::optional<QString> previewFile_;
    std::optional<QString> attachmentError_;

    // The running load and download: a newer one (or the pane's end) makes an older one's answer
    // count for nothing.
    std::optional<Request> loadKey_;
    int loadGeneration_ = 0;
    // Called off when the pane goes or loads again: a fetch nobody waits for stops.
    Cancellation loadCancellation_;
    int attachmentGeneration_ = 0;
    Cancellation attachmentCancellation_;
    bool shown_ = false;
    bool settles_ = false;
    // The first load is on its way (queued, or waiting for the reader to settle).
    bool loadPending_ = false;
    bool keepEndInSight_ = false;

    QWidget* toolbar_ = nullptr;
    MailboxCloseButton* closeButton_ = nullptr;
    RowActionButton* previousButton_ = nullptr;
    RowActionButton* nextButton_ = nullptr;
    RowActionButton* readStateButton_ = nullptr;
    RowActionButton* archiveButton_ = nullptr;
    RowActionButton* forwardButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    WrappingLabel* subject_ = nullptr;
    VeltronaIconLabel* sendNoticeLabel_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QTimer* errorTicker_ = nullptr;
    LetterSkeleton* skeleton_ = nullptr;
    QWidget* lettersBox_ = nullptr;
    QVBoxLayout* lettersLayout_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QLabel* waitLabel_ = nullptr;
    QList<QPointer<LetterBlock>> blocks_;
    QList<QWidget*> dividers_;
    QPointer<InlineReply> inlineReply_;
    QPointer<ReplySheet> replySheet_;
    QPointer<AttachmentPreviewWindow> preview_;
    // The button the preview was opened from.
    QPointer<QWidget> previewChip_;
    QPointer<QMessageBox> attachmentAlert_;
    // The read-state button had the focus when it was pressed: it has it back once it can be
    // pressed again (it is disabled while the change runs, which moves the focus away).
    bool readStateRefocus_ = false;
};

}  // namespace veltrona
