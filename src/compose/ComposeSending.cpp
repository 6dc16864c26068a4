/*
 * Gathers a composition and its edited fields into one send request; absent cc and bcc become
 * empty strings, and the subject passes through unchanged.
 */
#include "compose/ComposeSending.h"

namespace veltrona {

SendRequest sendRequest(const MailComposition& composition, const DraftFields& fields, std::optional<QString> subject)
{
    return SendRequest{composition,
                       fields.recipients,
                       fields.cc.value_or(QString()),
                       fields.bcc.value_or(QString()),
                       std::move(subject),
                       fields.note,
                       fields.attachments};
}

}  // namespace veltrona
