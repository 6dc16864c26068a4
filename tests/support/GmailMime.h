#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace veltrona::test {

using MimeHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One MIME part as the test mailbox stores it: what a message's source says, plus the few things
// Gmail decides on its own (the reported media type and file name, whether the body is served by
// attachment id).
struct MimePart {
    QByteArray mimeType = "text/plain";  // as Gmail reports it
    MimeHeaders headers;                 // the part's own header lines, in order
    QString filename;                    // as Gmail reports it ("" when none)
    QByteArray body;                     // decoded bytes of a leaf
    QList<MimePart> parts;               // children of a multipart part

    // Serve the body by attachment id even without a file name (Gmail does so for named parts).
    bool separate = false;
    // The "data" text sent verbatim instead of the encoded body (for malformed answers).
    std::optional<QByteArray> dataOverride;
    // The whole "body" object sent verbatim, JSON text (for malformed answers).
    std::optional<QByteArray> bodyOverride;

    bool isMultipart() const { return mimeType.toLower().startsWith("multipart/"); }
    std::optional<QByteArray> header(const QByteArray& name) const;
    MimePart& setHeader(const QByteArray& name, const QByteArray& value);
    MimePart& removeHeader(const QByteArray& name);

    // A text part ("plain" or "html"), base64 when it is not plain ASCII.
    static MimePart text(const QString& text, const QByteArray& subtype = "plain", const QByteArray& charset = "UTF-8");
    // A text part holding bytes in another character set.
    static MimePart encodedText(const QByteArray& bytes, const QByteArray& contentType);
    // Any leaf, base64-encoded in the source.
    static MimePart leaf(const QByteArray& mimeType, const QByteArray& body);
    // A multipart part of the given subtype with its own boundary.
    static MimePart multipart(const QByteArray& subtype, QList<MimePart> children);

    // A file attachment: Content-Disposition attachment with the file name.
    MimePart& asAttachment(const QString& filename);
    // An inline part referenced as "cid:<contentId>", optionally named.
    MimePart& asInline(const QByteArray& contentId, const QString& filename = {});
};

namespace mime {

// RFC 822 source of a message: the message header lines, then the root part.
QByteArray render(const MimeHeaders& messageHeaders, const MimePart& root);

// Parses a message source as Gmail does on receipt: the header lines of the message (unfolded),
// and the MIME tree with bodies decoded. Never fails: whatever cannot be read is kept as text.
std::pair<MimeHeaders, MimePart> parse(const QByteArray& source);

// Header values: the value of a parameter ("charset", "boundary", "filename"...), RFC 2231
// continuations and character sets included; and the bare value before the first ";".
std::optional<QString> parameter(const QByteArray& headerValue, const QByteArray& name);
QByteArray bareValue(const QByteArray& headerValue);

// Base64url with "=" padding, as Gmail writes body data and raw sources.
QByteArray base64Url(const QByteArray& bytes);
// Decodes base64url text, with or without padding; nothing when it is not base64url.
std::optional<QByteArray> fromBase64Url(const QByteArray& text);

}  // namespace mime

}  // namespace veltrona::test
