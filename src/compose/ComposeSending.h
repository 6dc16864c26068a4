#pragma once

#include "model/MailComposition.h"
#include "store/Drafts.h"
#include "store/SendController.h"

#include <QString>

#include <optional>

namespace veltrona {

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

// The edited fields as one send. Without `subject` the envelope gives it (replies).
SendRequest sendRequest(const MailComposition& composition, const DraftFields& fields,
                        std::optional<QString> subject);

}  // namespace veltrona
