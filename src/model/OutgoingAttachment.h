#pragma once

#include "model/KeyedCoding.h"
#include "platform/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

namespace veltrona {

// A file attached to a message being written, read whole into memory.
struct OutgoingAttachment {
    QUuid id;
    QString filename;  // the picked name, before symbolic links are followed
    QByteArray data;

    friend bool operator==(const OutgoingAttachment&, const OutgoingAttachment&) = default;

    // The most attachment bytes one message may carry (decimal, not MiB).
    static constexpr qint64 budget = 25'000'000;
    static constexpr qint64 chunkSize = 1'048'576;

    // Reads the files on the thread pool, in order, within what is left of the budget once
    // `existingSize` bytes are attached. Any failure drops every file read so far and throws:
    // MailSendError::unreadableAttachment(name), attachmentsTooLarge(), or CancellationError.
    static QCoro::Task<QList<OutgoingAttachment>> load(QList<QUrl> urls, qint64 existingSize,
                                                       Cancellation cancellation = {});
    // The blocking form of `load`, for the thread pool.
    static QList<OutgoingAttachment> loadNow(const QList<QUrl>& urls, qint64 existingSize,
                                             const Cancellation& cancellation = {});

    // The part's Content-Type: the file type of the name's extension, or
    // "application/octet-stream" when there is none usable (never a message or multipart type).
    QString mimeType() const;
    // What follows "attachment;" in the part's Content-Disposition: a quoted name when it is short
    // printable ASCII, RFC 2231 percent-encoded segments otherwise.
    QString filenameParameter() const;

    // Whether a media type may head an attachment part as it is.
    static bool usableMediaType(const QString& type);

    // Keys "id", "filename", "data", all required.
    keyed::Value toKeyed() const;
    static OutgoingAttachment fromKeyed(const keyed::Value& object);
};

}  // namespace veltrona
