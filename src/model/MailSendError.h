#pragma once

#include "platform/Errors.h"

namespace veltrona {

// Every sending failure the composer tells the user about, each with its French sentence.
class MailSendError final : public Error {
public:
    enum class Kind {
        rejected,
        unreadableAttachment,
        recipients,
        unsendableAddress,
        sender,
        emptyReply,
        emptyFeedback,
        missingOriginal,
        permission,
        tooLarge,
        uncertain,
        attachmentsTooLarge,
    };

    static MailSendError rejected(int httpStatus) { return MailSendError(Kind::rejected, httpStatus, {}); }
    static MailSendError unreadableAttachment(QString fileName)
    {
        return MailSendError(Kind::unreadableAttachment, 0, std::move(fileName));
    }
    static MailSendError recipients() { return MailSendError(Kind::recipients); }
    // A well-formed address whose local part is not ASCII, which only internationalised mail carries.
    static MailSendError unsendableAddress(QString address)
    {
        return MailSendError(Kind::unsendableAddress, 0, std::move(address));
    }
    static MailSendError sender() { return MailSendError(Kind::sender); }
    static MailSendError emptyReply() { return MailSendError(Kind::emptyReply); }
    static MailSendError emptyFeedback() { return MailSendError(Kind::emptyFeedback); }
    static MailSendError missingOriginal() { return MailSendError(Kind::missingOriginal); }
    static MailSendError permission() { return MailSendError(Kind::permission); }
    static MailSendError tooLarge() { return MailSendError(Kind::tooLarge); }
    static MailSendError uncertain() { return MailSendError(Kind::uncertain); }
    static MailSendError attachmentsTooLarge() { return MailSendError(Kind::attachmentsTooLarge); }

    Kind kind() const { return kind_; }
    // The HTTP status of `rejected`, 0 otherwise.
    int httpStatus() const { return status_; }
    // The file name of `unreadableAttachment`, the address of `unsendableAddress`, empty otherwise.
    const QString& fileName() const { return fileName_; }

    QString description() const override;

    friend bool operator==(const MailSendError& a, const MailSendError& b)
    {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.fileName_ == b.fileName_;
    }

private:
    explicit MailSendError(Kind kind, int status = 0, QString fileName = {})
        : kind_(kind), status_(status), fileName_(std::move(fileName)) {}

    Kind kind_;
    int status_;
    QString fileName_;
};

}  // namespace veltrona
