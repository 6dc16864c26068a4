#pragma once

#include "compose/ComposeSending.h"
#include "model/MailComposition.h"
#include "store/Drafts.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veltrona {

class ComposeAttachmentButton;
class ComposeAttachmentList;
class SenderPhoto;
class ComposeSendButton;
class DraftStore;
class Mailbox;
class RecipientField;
class ReplyRecipients;
class SmallProgress;
class VeltronaIconLabel;

// The message composer: a new message, a reply or a forward, in one of three presentations.
// The host owns the view; the composer closes itself only through `onClose`.
//
// Every change of the fields goes through one binding that keeps the draft and hands real
// changes to the draft store; the draft is written at once when the composer goes. No keyboard
// shortcut sends.
class ComposeView final : public QFrame {
    Q_OBJECT

public:
    enum class Presentation { compact, sheet, sidePeak };
    enum class Field { subject, message };

    // What the host gives the composer to call.
    struct Actions {
        std::function<void()> authorizeSending;
        std::function<void()> cancelAuthorization;
        std::function<void(const MailComposition&)> onForward;
        std::function<void()> onClose;
        std::function<void(const SentMail&)> onSent;
    };

    ComposeView(MailComposition composition, Mailbox& mailbox, Presentation presentation, Actions actions,
                QWidget* parent = nullptr);
    ~ComposeView() override;

    Presentation presentation() const { return presentation_; }
    const MailComposition& composition() const { return composition_; }
    // A send is in flight: the composer refuses to close.
    bool sending() const;

    // --- state ---
    bool resumingDraft() const { return resumingDraft_; }
    const DraftFields& draft() const { return draft_; }
    bool importingAttachments() const { return importingAttachments_; }
    const std::optional<QString>& error() const { return error_; }
    bool canSend() const;
    // The minimum height of the message editor in this presentation and kind.
    int editorMinimumHeight() const;
    bool showsForwardedLetter() const;

    // --- actions ---
    // The binding every edit goes through: a value equal to the draft changes nothing.
    void edit(const DraftFields& fields);
    void send();
    void cancel();
    void forwardThread();

    // --- parts, for the hosts and tests ---
    QLabel* title() const { return title_; }
    // The account picture before the sender's name; none in a reply.
    SenderPhoto* senderPhoto() const { return senderPhoto_; }
    QLabel* senderName() const { return senderName_; }
    RecipientField* recipientField() const { return recipients_; }
    ReplyRecipients* replyHeader() const { return replyHeader_; }
    QLineEdit* subjectField() const { return subject_; }
    QPlainTextEdit* messageEditor() const { return editor_; }
    ComposeSendButton* sendButton() const { return sendButton_; }
    ComposeAttachmentButton* attachmentButton() const { return attachmentButton_; }
    ComposeAttachmentList* attachmentList() const { return attachmentList_; }
    QAbstractButton* closeButton() const { return close_; }
    QWidget* deliveryStatus() const { return status_; }
    // The failure line of the status: the draft store's failure, or the last send's.
    VeltronaIconLabel* failureLine() const { return failure_; }
    // The texts the delivery status shows now, in order.
    QStringList deliveryTexts() const;
    QAbstractButton* authorizeButton() const { return authorize_; }

    // The control the composer opens on: the message text for a draft taken up again or a reply
    // that has its recipients, else the recipients' field.
    QWidget* openingControl() const;

public Q_SLOTS:
    // The host's dismissal request (backdrop click): closes unless sending.
    void requestDismissal();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Kind { newMessage, reply, forward };

    Kind kind() const;
    bool isSheet() const { return presentation_ == Presentation::sheet; }
    void build();
    QWidget* buildFields();
    QWidget* buildStatus();
    QWidget* buildActions();
    QWidget* buildBottomBar();
    void refresh();
    void refreshStatus();
    void storeChanged();
    void flush();
    void focusOnAppearance();
    bool opensOnText() const;
    ComposeAttachmentButton* makeAttachmentButton(QWidget* parent);
    // This view's own part of a send's end: closing after a success, the error after a failure.
    void sendEnded(const SendOutcome& outcome);

    MailComposition composition_;
    QPointer<Mailbox> mailbox_;
    Presentation presentation_;
    Actions actions_;
    bool resumingDraft_ = false;
    DraftFields draft_;
    QPointer<DraftStore> store_;
    bool importingAttachments_ = false;
    std::optional<QString> error_;
    SendRightWatch sendRight_;
    bool appeared_ = false;

    QVBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* senderName_ = nullptr;
    SenderPhoto* senderPhoto_ = nullptr;
    RecipientField* recipients_ = nullptr;
    ReplyRecipients* replyHeader_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    ComposeAttachmentButton* attachmentButton_ = nullptr;
    ComposeAttachmentList* attachmentList_ = nullptr;
    ComposeSendButton* sendButton_ = nullptr;
    SmallProgress* sendProgress_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QWidget* status_ = nullptr;
    VeltronaIconLabel* failure_ = nullptr;
    QLabel* demo_ = nullptr;
    QWidget* authorizing_ = nullptr;
    QLabel* notice_ = nullptr;
    QAbstractButton* authorize_ = nullptr;
};

}  // namespace veltrona
