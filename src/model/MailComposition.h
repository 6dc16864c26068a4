#pragma once

// What is being written, from the composer to the MIME writer and the draft files, and Gmail's
// answer once it has been sent.

#include "model/KeyedCoding.h"
#include "model/MailAddress.h"
#include "model/MailEnvelope.h"
#include "model/MailRecords.h"
#include "platform/Cancellation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltrona {

struct OutgoingAttachment;

// Whether a composition answers its letter or passes it on. A reply-all is a reply whose
// recipients the composer filled from the envelope.
enum class MailAction { reply, forward };

inline size_t qHash(MailAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(action), seed);
}

// An object with exactly one key, "reply" or "forward", mapped to an empty object.
keyed::Value toKeyed(MailAction action);
// Throws DecodingError unless exactly one of the two keys is present with an object value
// (other keys do not count).
MailAction mailActionFromKeyed(const keyed::Value& object);

struct MailComposition {
    // The conversation a reply or forward belongs to.
    struct Thread {
        QString id;  // the Gmail thread id
        MailAction action = MailAction::reply;
        Letter letter;  // the message answered or forwarded
        MailEnvelope envelope;

        // The form a thread takes inside a draft: the thread id, the action, the envelope and of the
        // letter only its id, sender and text.
        struct Reference {
            QString id;
            MailAction action = MailAction::reply;
            MailEnvelope envelope;
            QString message;
            QString sender;
            QString text;

            static Reference of(const Thread& thread);
            // The thread again, with a letter that holds only the kept fields and the envelope.
            Thread thread() const;

            // Keys "id", "action", "envelope", "message", "sender", "text", all required. A draft is
            // outside input: an envelope whose Message-ID or references are not single well-formed
            // ids throws DecodingError, so nothing read back can add a header line.
            keyed::Value toKeyed() const;
            static Reference fromKeyed(const keyed::Value& object);
        };
    };

    QUuid id = QUuid::createUuid();  // also the draft's identity and the seed of Message-ID and boundary
    std::optional<Thread> thread;
    bool isFeedback = false;

    // Keys "id", "thread" (only when present, in its reference form), "isFeedback". Reading
    // requires "id" and "isFeedback" and ignores unknown keys.
    keyed::Value toKeyed() const;
    static MailComposition fromKeyed(const keyed::Value& object);

    // --- the message writer ---

    static constexpr qint64 attachmentBudget = 25'000'000;

    // Feedback always needs a written note, and so does a reply without attachments. Throws
    // MailSendError::emptyFeedback() or emptyReply().
    void validateBody(const QString& note, bool hasAttachments) const;

    // The whole RFC 5322 message with CR LF line ends. Throws MailSendError (sender, emptyReply,
    // emptyFeedback, attachmentsTooLarge, missingOriginal, in that order of checks) and
    // CancellationError between attachments. `date` is the Date header's time; an invalid one
    // means now. The result has spare capacity for its own base64url form (see submissionBody).
    QByteArray mime(const QString& from, const MailRecipients& recipients, const std::optional<QString>& subject,
                    const QString& note, const std::optional<QByteArray>& original,
                    const QList<OutgoingAttachment>& attachments, const Cancellation& cancellation = {},
                    const QDateTime& date = {}) const;

    // The subject the message goes out with: a reply keeps its conversation's, a forward takes the
    // cleaned typed subject when there is one.
    QString resolvedSubject(const std::optional<QString>& typed) const;
    // Whether the message stays in the conversation (In-Reply-To, References and the thread id):
    // always for a reply, for a forward only while its subject is the conversation's.
    bool keepsThread(const std::optional<QString>& typed) const;

    QString messageID(const QString& senderDomain) const;
    QString boundary() const;
};

// Gmail's answer to a sent message. Only decoded.
struct SentMail {
    QString id;
    QString threadId;

    friend bool operator==(const SentMail&, const SentMail&) = default;

    // Both keys required.
    static SentMail fromJson(const json::Json& object);
};

}  // namespace veltrona
