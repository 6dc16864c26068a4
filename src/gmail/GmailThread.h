#pragma once

#include "model/JsonCoding.h"
#include "model/MailRecords.h"
#include "model/RecipientContact.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace veltrona {

// Gmail's thread, message and MIME-part resources, decoded from JSON only. Every reader of a
// Gmail message works on these: the conversation rows, the new-mail check, the letters and the
// attachment download. Decoding is strict: a required key missing or null, or any value of the
// wrong JSON type, fails the whole answer with DecodingError; unknown keys are ignored.
struct GmailThread {
    struct Part {
        struct Header {
            QString name;
            QString value;
        };
        struct Body {
            std::optional<QString> data;  // base64url, padding optional
            std::optional<QString> attachmentId;
            std::optional<qint64> size;

            static Body fromJson(const json::Json& object);
            // Where an attachment's bytes come from: the data carried here, or an attachment id.
            std::optional<MailAttachment::Source> attachmentSource() const;
        };

        std::optional<QString> mimeType;
        std::optional<QString> filename;
        QList<Header> headers;  // an absent list reads as empty
        std::optional<Body> body;
        std::vector<Part> parts;  // an absent list reads as empty

        static Part fromJson(const json::Json& object);

        // The value of the first header of that name (letter case aside), unchanged.
        std::optional<QString> header(QStringView name) const;
        // The Content-ID header trimmed of blanks and angle brackets, lower-cased.
        std::optional<QString> contentIDKey() const;
        // The first Content-Disposition header says "attachment".
        bool isExplicitAttachment() const;
        // Appends the attachments below and including this part, depth first: parts with a file
        // name or an attachment disposition, and embedded messages (message/rfc822). Images whose
        // Content-ID key is in `excludedInline` are shown by the HTML and left out, unless they are
        // explicit attachments.
        void collectAttachments(const QSet<QString>& excludedInline, QList<MailAttachment>& into) const;
        // "Pièce jointe" with the preferred extension of the part's media type when one is known.
        QString unnamedAttachmentFilename() const;

        // The first leaf of the lower-case media type `type` that is a body, not an attachment:
        // any part not marked "attachment", with a file name or without.
        const Part* bodyPart(const QString& type) const;
        // The text of body bytes in the character set the part's Content-Type names (for HTML
        // without one, its own meta element), read as MailCharset reads it: never fails,
        // unreadable bytes become U+FFFD.
        QString decodedText(const QByteArray& bytes) const;
        // (Content-ID key, part) for every image part that a page may show inline.
        QList<std::pair<QString, const Part*>> inlineImages() const;
    };

    struct Message {
        QString id;
        std::optional<QStringList> labelIds;
        std::optional<QString> snippet;
        std::optional<QString> internalDate;  // milliseconds since 1970 as decimal text
        std::optional<Part> payload;

        static Message fromJson(const json::Json& object);
        static Message decode(const QByteArray& body);

        QStringList labels() const { return labelIds.value_or(QStringList()); }
        bool hasLabel(const QString& label) const { return labelIds && labelIds->contains(label); }
        std::optional<QString> header(QStringView name) const;
        std::optional<QDateTime> date() const;
        // The addresses of the first of To, Cc and Bcc that names one, or "Destinataire inconnu".
        QString recipientLabel() const;
        // The correspondents the address book learns from this message.
        QList<RecipientContact> recipientContacts() const;
        // The letter of this message with no formatted body and no attachments yet.
        Letter letter(const std::optional<QString>& plainText) const;
    };

    QString id;
    std::optional<QString> snippet;
    QList<Message> messages;  // an absent list reads as empty

    static GmailThread fromJson(const json::Json& object);
    static GmailThread decode(const QByteArray& body);

    // The row of this thread in `folder` (or in search results when absent), or none when the
    // thread does not belong there.
    std::optional<Conversation> conversation(std::optional<MailFolder> folder,
                                             const std::optional<QString>& fallbackSnippet) const;
};

// The date of a message from Gmail's internalDate text; none when it is not a plain number.
std::optional<QDateTime> gmailMessageDate(const std::optional<QString>& internalDate);
// Gmail's preview text with its HTML entities written out (each replaced once).
QString mailSnippet(const QString& snippet);
// Gmail body data: base64url, padded to a multiple of four and decoded strictly.
std::optional<QByteArray> decodeBase64Url(const QString& text);

}  // namespace veltrona
