/*
 * Reads picked files into memory as attachments and describes each one for the message writer.
 * load moves the work to the thread pool, where loadNow reads the files one after another and
 * lowers the remaining budget by each size. mimeType and filenameParameter derive the part's
 * header values from the file name alone, in a form that can be put into a header unchanged.
 * toKeyed and fromKeyed store and restore the three fields.
 */
#include "model/OutgoingAttachment.h"

#include "model/MailSendError.h"
#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QMimeDatabase>
#include <QRegularExpression>

namespace veltrona {

namespace {

constexpr qsizetype quotedNameLimit = 60;
constexpr qsizetype segmentLimit = 60;

// The last component of the picked path, as the user saw it (a trailing slash is not a component).
QString lastPathComponent(const QUrl& url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    // The size test keeps "/" itself from being emptied; the root path is then returned whole.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.sliced(slash + 1);
}

// The text after the last dot of the name; none for a name without one or a leading-dot name.
QString pathExtension(const QString& filename)
{
    const qsizetype dot = filename.lastIndexOf(u'.');
    // "archive.tar.gz" gives "gz", while ".profile" and "name." give nothing.
    if (dot <= 0 || dot == filename.size() - 1)
        return {};
    return filename.sliced(dot + 1);
}

OutgoingAttachment readFile(const QUrl& url, qint64 limit, const Cancellation& cancellation)
{
    const QString name = lastPathComponent(url);
    const auto unreadable = [&name] { return MailSendError::unreadableAttachment(name); };
    // Handlers are tried in order, so the specific ones stand before std::exception. Errors that
    // already say what happened pass through, a file over the limit is reported as too much
    // attached, and other standard exceptions become "unreadable" with the file's name.
    try {
        if (!url.isLocalFile())
            throw unreadable();
        // The target of a symbolic link is read; the name stays the link's.
        QByteArray data = files::readRegularFile(url.toLocalFile(), limit, OutgoingAttachment::chunkSize,
                                                 [&cancellation] { cancellation.check(); });
        // The id is new for each read, so picking the same file twice gives two distinct
        // attachments.
        return OutgoingAttachment{QUuid::createUuid(), name, std::move(data)};
    } catch (const MailSendError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const files::FileTooLarge&) {
        throw MailSendError::attachmentsTooLarge();
    } catch (const std::exception&) {
        throw unreadable();
    }
}

}  // namespace

QList<OutgoingAttachment> OutgoingAttachment::loadNow(const QList<QUrl>& urls, qint64 existingSize,
                                                      const Cancellation& cancellation)
{
    // With 20,000,000 bytes already attached, 5,000,000 remain; after a file of 3,000,000 the next
    // one may have 2,000,000.
    qint64 remaining = budget - existingSize;
    QList<OutgoingAttachment> attachments;
    for (const QUrl& url : urls) {
        cancellation.check();
        OutgoingAttachment attachment = readFile(url, remaining, cancellation);
        remaining -= attachment.data.size();
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

// The arguments are taken by value because the coroutine can still be running after the caller's
// own objects are gone.
QCoro::Task<QList<OutgoingAttachment>> OutgoingAttachment::load(QList<QUrl> urls, qint64 existingSize,
                                                                Cancellation cancellation)
{
    // The work is a named value: GCC 12 destroys captures made inside an awaited expression twice.
    auto work = [urls = std::move(urls), existingSize, cancellation] { return loadNow(urls, existingSize, cancellation); };
    co_return co_await runInPool(std::move(work));
}

bool OutgoingAttachment::usableMediaType(const QString& type)
{
    // \A and \z anchor the whole string; "$" would also accept a trailing line break, which must
    // not reach the header.
    static const QRegularExpression token(QStringLiteral("\\A[-A-Za-z0-9!#$&^_.+]+/[-A-Za-z0-9!#$&^_.+]+\\z"));
    if (!token.match(type).hasMatch())
        return false;
    const QString lower = type.toLower();
    // mime() writes attachments as base64, which MIME does not allow for these two families.
    return !lower.startsWith(QLatin1String("message/")) && !lower.startsWith(QLatin1String("multipart/"));
}

QString OutgoingAttachment::mimeType() const
{
    static const QString fallback = QStringLiteral("application/octet-stream");
    const QString extension = pathExtension(filename);
    if (extension.isEmpty())
        return fallback;
    const QMimeDatabase database;
    // Looks up an invented name by its extension only, so the file's content has no influence:
    // "archive.tar.gz" is looked up as "file.gz".
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return fallback;
    const QString name = type.name();
    return usableMediaType(name) ? name : fallback;
}

QString OutgoingAttachment::filenameParameter() const
{
    // Composing first makes the name shorter and uniform: "e" plus a combining accent is 3 bytes,
    // the single "é" is 2.
    const QByteArray name = filename.normalized(QString::NormalizationForm_C).toUtf8();
    bool quotable = name.size() <= quotedNameLimit;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Quotes and backslashes would need escaping inside the quoted form, so such names take
        // the percent-encoded one.
        quotable = quotable && byte >= 32 && byte <= 126 && byte != '"' && byte != '\\';
    }
    if (quotable)
        return QStringLiteral("filename=\"") + QString::fromLatin1(name) + u'"';

    // The character set stands only in the first segment and counts towards its limit. "é.txt"
    // gives filename*=UTF-8''%C3%A9.txt.
    QStringList segments{QStringLiteral("UTF-8''")};
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_';
        QString piece;
        if (plain) {
            piece = QChar(byte);
        } else {
            piece += u'%';
            piece += QLatin1Char(hex[byte >> 4]);
            piece += QLatin1Char(hex[byte & 0xF]);
        }
        // A piece is added whole, so a "%XX" is not cut in two. Twenty "é" make 40 pieces of 3
        // characters: 17 fit after the 7-character prefix, then 20, then 3, giving three numbered
        // segments.
        if (segments.last().size() + piece.size() <= segmentLimit)
            segments.last() += piece;
        else
            segments.push_back(piece);
    }
    if (segments.size() == 1)
        return QStringLiteral("filename*=") + segments.first();
    QStringList numbered;
    for (qsizetype i = 0; i < segments.size(); ++i)
        numbered.push_back(QStringLiteral("filename*%1*=").arg(i) + segments[i]);
    return numbered.join(QStringLiteral(";\r\n "));
}

keyed::Value OutgoingAttachment::toKeyed() const
{
    keyed::Value object = keyed::Value::object();
    object["id"] = keyed::uuid(id);
    object["filename"] = json::string(filename);
    object["data"] = keyed::data(data);
    return object;
}

OutgoingAttachment OutgoingAttachment::fromKeyed(const keyed::Value& object)
{
    // Checked before the fields are read; the keys must stay the same as in toKeyed.
    json::requireObject(object);
    return OutgoingAttachment{keyed::requiredUUID(object, "id"), json::requiredString(object, "filename"),
                              keyed::requiredData(object, "data")};
}

}  // namespace veltrona
