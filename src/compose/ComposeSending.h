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

// Sends the edited fields through the store. Without `subject` the envelope gives it (replies).
QCoro::Task<SendOutcome> sendFields(QPointer<Mailbox> mailbox, MailComposition composition, DraftFields fields,
                                    std::optional<QString> subject);

}  // namespace veltrona
