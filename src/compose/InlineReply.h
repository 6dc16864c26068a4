#pragma once

#include "model/MailComposition.h"
#include "model/MailRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltrona {

class Mailbox;

// The reply box under the last letter of the open conversation.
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

    // A newer letter of the conversation is shown.
    void setLatest(const Letter& latest);
    const Letter& latest() const { return latest_; }

private:
    QString conversationID_;
    Letter latest_;
    QPointer<Mailbox> mailbox_;
    Actions actions_;
};

}  // namespace veltrona
