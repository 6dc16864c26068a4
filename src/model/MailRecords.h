#pragma once

// The shared records of received mail: conversation rows, letters, folders, label actions and
// received attachments.

#include "model/JsonCoding.h"
#include "model/MailEnvelope.h"
#include "model/MailHTML.h"
#include "model/RecipientContact.h"
#include "platform/Errors.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace veltrona {

// One Gmail thread as a row of the conversation list. Told apart by `id`; equal when every field
// is (a list tells a row as changed only then). The JSON form is the element of the folder
// snapshot files, so the field names are a file format.
struct Conversation {
    QString id;             // the Gmail thread id
    QString subject;
    QString correspondent;  // the sender's display name, or for sent mail the recipients' line
    QString snippet;
    std::optional<QDateTime> date;
    bool unread = false;
    QStringList messageIDs;
    std::optional<QString> logoDomain;
    std::optional<bool> isInInbox;  // search results only
    std::optional<QList<RecipientContact>> recipientContacts;

    friend bool operator==(const Conversation&, const Conversation&) = default;

    // Keys in field order, optional ones only when present. Reading throws DecodingError when a
    // required key is missing or of another type; null reads as absent, unknown keys are ignored.
    json::Json toJson() const;
    static Conversation fromJson(const json::Json& object);
};

// A received attachment: its position in its letter, its file name, where its bytes come from and
// the type its letter gives it.
struct MailAttachment {
    // The body data carried in the message, as Gmail's base64url text (possibly empty).
    struct Inline {
        QString data;
        friend bool operator==(const Inline&, const Inline&) = default;
    };
    // The attachment id under which Gmail serves the bytes.
    struct Gmail {
        QString attachmentID;
        friend bool operator==(const Gmail&, const Gmail&) = default;
    };
    using Source = std::variant<Inline, Gmail>;

    int id = 0;  // 0-based position in the letter's attachments; unique only within that letter
    QString filename;
    Source source;
    QString declaredType;  // the media type its part declares, lower-case; empty when none

    friend bool operator==(const MailAttachment&, const MailAttachment&) = default;
};

// One message of a thread as the reading pane shows it. Never stored as such.
struct Letter {
    QString id;      // the Gmail message id
    QString sender;  // the raw From value, or "Expéditeur inconnu"
    std::optional<QDateTime> date;
    QString text;              // plain-text body, or Gmail's snippet
    bool previewOnly = false;  // `text` is only the snippet
    std::optional<QString> sentTo;
    std::optional<MailHTML> formatted;
    std::optional<MailEnvelope> envelope;
    QList<MailAttachment> attachments;
    std::optional<QString> recipientLogoDomain;
};

// The three folders. The raw values also name the snapshot files.
enum class MailFolder { inbox, sent, archived };

QString rawValue(MailFolder folder);
// Only the three exact, case-sensitive raw values give a folder.
std::optional<MailFolder> mailFolderFromRawValue(QStringView raw);
// The Gmail system labels that keep a message out of the archive.
const QSet<QString>& archiveExclusions();
// Whether a message with these Gmail label ids belongs to the folder (exact comparison).
bool includes(MailFolder folder, const QStringList& labels);

inline size_t qHash(MailFolder folder, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(folder), seed);
}

// The label changes a user can ask for on a conversation.
enum class ConversationAction { archive, markRead, markUnread };

// An attachment's bytes could not be obtained.
class MailAttachmentError final : public Error {
public:
    enum class Kind { unavailable };

    static MailAttachmentError unavailable() { return MailAttachmentError(); }
    Kind kind() const { return Kind::unavailable; }
    QString description() const override;

    friend bool operator==(const MailAttachmentError&, const MailAttachmentError&) { return true; }
};

inline size_t qHash(const MailAttachmentError&, size_t seed = 0) noexcept
{
    return seed;
}

}  // namespace veltrona
