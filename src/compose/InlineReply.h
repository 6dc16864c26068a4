#pragma once

#include "compose/ComposeSending.h"
#include "model/MailComposition.h"
#include "model/MailRecords.h"
#include "store/Drafts.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QFrame;
class QPushButton;
class QVBoxLayout;

namespace veltrona {

class ComposeAttachmentButton;
class ComposeAttachmentList;
class ComposeSendButton;
class Mailbox;
class ReplyRecipients;
class SmallProgress;
class VeltronaIconLabel;

// The reply box under the last letter of the open conversation. It answers the letter its draft
// is pinned to, else the latest letter; it saves what is typed as a draft of its own, picks up a
// reply draft saved for the latest letter when it comes on screen, and stays open after a send,
// empty, with a new draft identity. No keyboard shortcut sends.
class InlineReply final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> authorizeSending;
        std::function<void()> cancelAuthorization;
        std::function<void(const Letter&)> forward;
        std::function<void(const SentMail&)> onSent;
    };

    InlineReply(QString conversationID, Letter latest, Mailbox& mailbox, Actions actions, QWidget* parent = nullptr);
    ~InlineReply() override;

    // A newer letter of the conversation is shown.
    void setLatest(const Letter& latest);
    const Letter& latest() const { return latest_; }

    // --- state ---
    const Letter& target() const { return draftTarget_ ? *draftTarget_ : latest_; }
    MailComposition composition() const;
    DraftFields defaults() const;
    DraftFields editing() const { return draft_ ? *draft_ : defaults(); }
    bool hasDraft() const;
    bool canSend() const;
    bool sending() const;
    bool importingAttachments() const { return importingAttachments_; }
    const std::optional<QString>& error() const { return error_; }
    const QUuid& draftID() const { return draftID_; }
    bool pinned() const { return draftTarget_.has_value(); }

    // --- actions ---
    void edit(const DraftFields& fields);
    void send();
    void restoreSavedDraft();

    // --- parts ---
    ReplyRecipients* header() const { return header_; }
    QPlainTextEdit* editor() const { return editor_; }
    ComposeSendButton* sendButton() const { return sendButton_; }
    ComposeAttachmentButton* attachmentButton() const { return attachmentButton_; }
    ComposeAttachmentList* attachmentList() const { return attachmentList_; }
    QPushButton* authorizationLink() const { return authorization_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildHeader();
    void refresh();
    void pinDraftTarget(bool hasDraft);
    void storeChanged();
    // The colours picked here rather than read while painting, for the appearance of the moment.
    void recolour();
    // This box's own part of a send's end: emptied after a success, the error after a failure.
    void sendEnded(const SendOutcome& outcome);

    QString conversationID_;
    Letter latest_;
    QPointer<Mailbox> mailbox_;
    Actions actions_;
    std::optional<DraftFields> draft_;
    std::optional<Letter> draftTarget_;
    bool importingAttachments_ = false;
    std::optional<QString> error_;
    QUuid draftID_ = QUuid::createUuid();
    bool lastHasDraft_ = false;
    // The send started from the box (the focus in it): the focus comes back to the reply text
    // once it ends, whatever the disabled box handed it to meanwhile.
    bool refocusAfterSend_ = false;
    SendRightWatch sendRight_;

    QVBoxLayout* upper_ = nullptr;
    ReplyRecipients* header_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    ComposeAttachmentList* attachmentList_ = nullptr;
    VeltronaIconLabel* errorLabel_ = nullptr;
    QFrame* footerLine_ = nullptr;
    ComposeAttachmentButton* attachmentButton_ = nullptr;
    QPushButton* authorization_ = nullptr;
    SmallProgress* progress_ = nullptr;
    ComposeSendButton* sendButton_ = nullptr;
};

}  // namespace veltrona
