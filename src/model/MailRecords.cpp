/*
 * Converts conversation rows to and from JSON, maps folders to their raw names, and decides from a
 * message's Gmail labels which folder it belongs to. `toJson` and `fromJson` must use the same
 * keys, because one reads back what the other writes.
 */
#include "model/MailRecords.h"

namespace veltrona {

json::Json Conversation::toJson() const
{
    json::Json object = json::Json::object();
    object["id"] = json::string(id);
    object["subject"] = json::string(subject);
    object["correspondent"] = json::string(correspondent);
    object["snippet"] = json::string(snippet);
    if (date)
        object["date"] = json::date(*date);
    object["unread"] = unread;
    object["messageIDs"] = json::strings(messageIDs);
    if (logoDomain)
        object["logoDomain"] = json::string(*logoDomain);
    if (isInInbox)
        object["isInInbox"] = *isInInbox;
    if (recipientContacts)
        object["recipientContacts"] = RecipientContact::toJson(*recipientContacts);
    return object;
}

Conversation Conversation::fromJson(const json::Json& object)
{
    json::requireObject(object);
    Conversation conversation;
    conversation.id = json::requiredString(object, "id");
    conversation.subject = json::requiredString(object, "subject");
    conversation.correspondent = json::requiredString(object, "correspondent");
    conversation.snippet = json::requiredString(object, "snippet");
    conversation.date = json::optionalDate(object, "date");
    conversation.unread = json::requiredBool(object, "unread");
    conversation.messageIDs = json::requiredStrings(object, "messageIDs");
    conversation.logoDomain = json::optionalString(object, "logoDomain");
    conversation.isInInbox = json::optionalBool(object, "isInInbox");
    // A list that is present but empty still sets the field, so it stays distinct from an absent
    // one.
    if (const json::Json* contacts = json::optionalArray(object, "recipientContacts"))
        conversation.recipientContacts = RecipientContact::listFromJson(*contacts);
    return conversation;
}

QString rawValue(MailFolder folder)
{
    switch (folder) {
    case MailFolder::inbox:
        return QStringLiteral("inbox");
    case MailFolder::sent:
        return QStringLiteral("sent");
    case MailFolder::archived:
        return QStringLiteral("archived");
    }
    return {};
}

// Compares against `rawValue` itself, so the two directions cannot drift apart; a new folder must
// also be added to this list to be recognised.
std::optional<MailFolder> mailFolderFromRawValue(QStringView raw)
{
    for (MailFolder folder : {MailFolder::inbox, MailFolder::sent, MailFolder::archived}) {
        if (raw == rawValue(folder))
            return folder;
    }
    return std::nullopt;
}

const QSet<QString>& archiveExclusions()
{
    static const QSet<QString> labels{
        QStringLiteral("INBOX"), QStringLiteral("SENT"), QStringLiteral("DRAFT"),
        QStringLiteral("TRASH"), QStringLiteral("SPAM"),
    };
    return labels;
}

// No label set matches two folders. A message labelled INBOX and SENT, such as one sent to
// oneself, belongs to sent only; SENT with TRASH belongs to none; an empty list counts as
// archived.
bool includes(MailFolder folder, const QStringList& labels)
{
    switch (folder) {
    case MailFolder::inbox:
        return labels.contains(QStringLiteral("INBOX")) && !labels.contains(QStringLiteral("SENT"));
    case MailFolder::sent:
        return labels.contains(QStringLiteral("SENT")) && !labels.contains(QStringLiteral("TRASH"))
            && !labels.contains(QStringLiteral("SPAM"));
    case MailFolder::archived:
        for (const QString& label : labels) {
            if (archiveExclusions().contains(label))
                return false;
        }
        return true;
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return false;
}

QString MailAttachmentError::description() const
{
    return QStringLiteral("Le fichier est indisponible.");
}

}  // namespace veltrona
