// The address grammar, header lines and display names, on any header value or typed field.
#include "FuzzInput.h"
#include "gmail/MailSender.h"
#include "model/LogoDomain.h"
#include "model/MailAddress.h"
#include "model/MailEnvelope.h"
#include "model/MailSendError.h"
#include "model/RecipientContact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const QString value = fuzz::text(data, size);

    // Whatever the parser takes out of free text must pass the address check by itself.
    for (const auto& mailbox : MailAddress::mailboxes(value))
        fuzz::require(MailAddress::valid(mailbox.address));
    (void)MailAddress::fromHeader(value);
    // Refusing the field with MailSendError is a normal outcome, but an address that is returned
    // has to be valid.
    try {
        for (const QString& address : MailAddress::recipients(value))
            fuzz::require(MailAddress::valid(address));
    } catch (const MailSendError&) {
    }
    try {
        // The three fields of one message, from thirds of the input.
        const qsizetype third = value.size() / 3;
        // The last field takes the remainder: 8 code units split into 2, 2 and 4. Below 3 units
        // the first two fields are empty, so the constructor is expected to throw rather than
        // return without a main recipient.
        const MailRecipients recipients(QStringView(value).first(third), QStringView(value).sliced(third, third),
                                        QStringView(value).sliced(2 * third));
        fuzz::require(!recipients.to.isEmpty());
    } catch (const MailSendError&) {
    }

    const MailSender sender(value);
    fuzz::require(!sender.name.isEmpty());
    (void)RecipientContact::displayName(value);
    (void)RecipientContact::quotedPrintableName(value);
    (void)LogoDomain::fromHeader(value);

    const QString line = MailEnvelope::headerLine(value);
    // A line break left inside the value would end the header early and turn the rest into other
    // lines of the message.
    for (const QChar c : line)
        fuzz::require(c != u'\r' && c != u'\n');
    (void)MailEnvelope::messageIDs(value);
    MailEnvelope::Headers headers;
    headers.messageID = value;
    headers.references = value;
    headers.from = value;
    headers.replyTo = value;
    headers.to = value;
    headers.cc = value;
    headers.subject = value;
    (void)MailEnvelope::make(headers);
    return 0;
}
