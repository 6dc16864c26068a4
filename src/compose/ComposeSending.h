#pragma once

#include "model/MailComposition.h"
#include "store/Drafts.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace veltrona {

class Mailbox;

// How a send from an editor ended: sent, failed with a text to show, or neither (the store went
// or the send was cancelled).
struct SendOutcome {
    std::optional<SentMail> sent;
    std::optional<QString> failure;
};

// Tells when the store gains the send right: a failure shown before it is then out of date.
class SendRightWatch {
public:
    explicit SendRightWatch(bool canSendNow = false) : last_(canSendNow) {}
    // True when the right is there now and was not at the previous call.
    bool granted(bool canSendNow)
    {
        const bool granted = canSendNow && !last_;
        last_ = canSendNow;
        return granted;
    }

private:
    bool last_;
};

// Sends the edited fields through the store. Without `subject` the envelope gives it (replies).
QCoro::Task<SendOutcome> sendFields(QPointer<Mailbox> mailbox, MailComposition composition, DraftFields fields,
                                    std::optional<QString> subject);

}  // namespace veltrona
