#include "compose/ComposeSending.h"

#include "platform/Errors.h"
#include "store/Mailbox.h"

namespace veltrona {

QCoro::Task<SendOutcome> sendFields(QPointer<Mailbox> mailbox, MailComposition composition, DraftFields fields,
                                    std::optional<QString> subject)
{
    SendOutcome outcome;
    try {
        if (!mailbox)
            throw CancellationError();
        outcome.sent = co_await mailbox->send(composition, fields.recipients, fields.cc.value_or(QString()),
                                              fields.bcc.value_or(QString()), subject, fields.note, fields.attachments);
    } catch (const CancellationError&) {
    } catch (const Error& error) {
        outcome.failure = error.description();
    } catch (const std::exception& error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

}  // namespace veltrona
