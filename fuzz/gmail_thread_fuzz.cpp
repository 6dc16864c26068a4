// Gmail's thread answers, and everything the client reads out of a decoded thread.
#include "FuzzInput.h"
#include "gmail/GmailThread.h"
#include "platform/Errors.h"

namespace {

// Reads the bodies and attachments of a message's part tree. The sample is the start of the raw
// input, at most 64 bytes, handed to the text decoding as arbitrary data.
void readParts(const veltrona::GmailThread::Part& payload, const QByteArray& sample)
{
    using namespace veltrona;
    for (const char* type : {"text/plain", "text/html"})
        if (const auto* part = payload.bodyPart(QString::fromLatin1(type))) {
            (void)part->decodedText(sample);
            if (part->body && part->body->data)
                (void)decodeBase64Url(*part->body->data);
        }
    QList<MailAttachment> attachments;
    payload.collectAttachments({}, attachments);
    QSet<QString> keys;
    for (const auto& [key, part] : payload.inlineImages())
        keys.insert(key);
    // The second pass receives the inline images' keys and needs an empty list, because the check
    // below expects each id to equal its position, counted from 0.
    attachments.clear();
    payload.collectAttachments(keys, attachments);
    for (int i = 0; i < attachments.size(); ++i)
        veltrona::fuzz::require(attachments[i].id == i && !attachments[i].filename.isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const QByteArray body = fuzz::bytes(data, size);
    try {
        const GmailThread thread = GmailThread::decode(body);
        // The same thread is summarised with no folder and then for three folders.
        for (const auto folder : {std::optional<MailFolder>(), std::optional<MailFolder>(MailFolder::inbox),
                                  std::optional<MailFolder>(MailFolder::sent), std::optional<MailFolder>(MailFolder::archived)})
            (void)thread.conversation(folder, QStringLiteral("aperçu"));
        for (const auto& message : thread.messages) {
            (void)message.letter(std::nullopt);
            (void)message.recipientContacts();
            (void)message.recipientLabel();
            (void)message.date();
            if (message.payload)
                readParts(*message.payload, body.left(64));
        }
    } catch (const DecodingError&) {
    }
    // Tries the same bytes as a single message, in a separate try block so that input refused as a
    // thread still reaches this decoder.
    try {
        (void)GmailThread::Message::decode(body);
    } catch (const DecodingError&) {
    }
    return 0;
}
