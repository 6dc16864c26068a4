// Message content between the window and Gmail: sending, the letters of a conversation and the
// bytes of one attachment. In the demo the letters come from the demo mailbox.
#include "store/Mailbox.h"

#include "gmail/GmailThread.h"
#include "model/MailAddress.h"
#include "model/MailSendError.h"
#include "platform/Concurrent.h"
#include "store/DemoMail.h"

#include <QDateTime>

namespace veltrona {

QCoro::Task<SentMail> Mailbox::send(MailComposition composition, QString recipients, QString cc, QString bcc,
                                    std::optional<QString> subject, QString note,
                                    QList<OutgoingAttachment> attachments)
{
    if (!connected() || !canSend() || connecting())
        throw MailSendError::permission();
    const std::optional<QString> key = auth_->cacheKey();
    const std::shared_ptr<DraftStore> drafts = drafts_;
    const Cancellation alive = lifetime_;

    std::exception_ptr failure;
    std::optional<SentMail> sent;
    try {
        std::function<QCoro::Task<SentMail>(GmailClient)> operation =
            [composition, recipients, cc, bcc, subject, note, attachments](GmailClient client) {
                return client.send(composition, recipients, cc, bcc, subject, note, attachments);
            };
        sent = co_await gmail(std::move(operation));
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing more of a store that went meanwhile: the caller gets the cancellation.
    alive.check();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const MailSendError& error) {
            if (error.kind() == MailSendError::Kind::permission && auth_->cacheKey() == key)
                setCanSend(false);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }

    // The draft belongs to the store that held it when sending began, whoever is signed in now.
    drafts->remove(composition.id);
    if (key && auth_->cacheKey() == key) {
        try {
            const QStringList addresses = MailAddress::recipients(recipients);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QList<RecipientContact> contacts;
            for (const auto& address : addresses)
                contacts.push_back(RecipientContact{address, std::nullopt, now});
            recordRecipients(contacts, *key);
        } catch (const MailSendError&) {
            // Unparsable To text: the message went out; nothing to record.
        }
    }
    co_return *sent;
}

QCoro::Task<QList<Letter>> Mailbox::letters(QString conversationID)
{
    if (!connected()) {
        QList<Letter> demo = DemoMail::letters().value(conversationID);
        co_return demo;
    }
    std::function<QCoro::Task<QList<Letter>>(GmailClient)> operation = [conversationID](GmailClient client) {
        return client.letters(conversationID);
    };
    QList<Letter> result = co_await gmail(std::move(operation));
    co_return result;
}

QCoro::Task<QByteArray> Mailbox::attachmentData(MailAttachment attachment, QString messageID)
{
    if (const auto* source = std::get_if<MailAttachment::Inline>(&attachment.source)) {
        auto decode = [data = source->data] { return decodeBase64Url(data); };
        std::optional<QByteArray> bytes = co_await runInPool(std::move(decode));
        if (!bytes)
            throw MailAttachmentError::unavailable();
        QByteArray result = std::move(*bytes);
        co_return result;
    }
    if (!connected())
        throw MailAttachmentError::unavailable();
    const QString attachmentID = std::get<MailAttachment::Gmail>(attachment.source).attachmentID;
    std::function<QCoro::Task<QByteArray>(GmailClient)> operation = [messageID, attachmentID](GmailClient client) {
        return client.attachmentData(messageID, attachmentID);
    };
    QByteArray result = co_await gmail(std::move(operation));
    co_return result;
}

}  // namespace veltrona
