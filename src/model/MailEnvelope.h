#pragma once

#include "model/JsonCoding.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrona {

// The reply context of one received message: what an answer needs to land in the same
// conversation (subject, Message-ID, References) and whom it goes to.
struct MailEnvelope {
    QString subject;
    QString messageID;          // with its angle brackets
    QStringList references;     // the message's ancestry followed by its own id
    QStringList replyAddresses;
    std::optional<QStringList> toAddresses;
    std::optional<QStringList> ccAddresses;

    friend bool operator==(const MailEnvelope&, const MailEnvelope&) = default;

    // The raw header values of one message; absent when the message has no such header.
    struct Headers {
        std::optional<QString> subject;
        std::optional<QString> messageID;
        std::optional<QString> references;
        std::optional<QString> inReplyTo;
        std::optional<QString> from;
        std::optional<QString> replyTo;
        std::optional<QString> to;
        std::optional<QString> cc;
        bool sent = false;  // the message carries Gmail's "SENT" label
    };

    // The envelope of a message, or none when its Message-ID holds no usable id.
    static std::optional<MailEnvelope> make(const Headers& headers);

    // One clean line from a raw, possibly folded header value: folds become one space, tabs
    // spaces, control characters are dropped and the ends trimmed. Never holds CR or LF.
    static QString headerLine(QStringView value);

    // An angle-bracketed id with exactly one "@" and no white space or brackets inside.
    static const QRegularExpression& idPattern();

    // The message ids of a raw header value, brackets kept, in order, repeats kept; ids longer
    // than 500 bytes or holding anything but printable ASCII are skipped.
    static QStringList messageIDs(const std::optional<QString>& header);

    // Reply-all recipients, without the own address and without repeats (ignoring case). None
    // when the own address is unknown or fewer than two other correspondents remain.
    struct ReplyAll {
        QStringList to;
        QStringList cc;
        friend bool operator==(const ReplyAll&, const ReplyAll&) = default;
    };
    std::optional<ReplyAll> replyAll(const std::optional<QString>& ownAddress) const;

    // The keyed form, shared by JSON and the drafts' property lists: keys in field order, the last
    // two written only when present. Reading requires the first four keys (DecodingError) and
    // ignores unknown keys.
    json::Json toJson() const;
    static MailEnvelope fromJson(const json::Json& object);
};

}  // namespace veltrona
