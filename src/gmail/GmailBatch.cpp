/*
 * Packs several GET requests into one multipart POST and takes the answer apart again into one
 * part for each request. The two directions share no state: the answer's boundary is read from its
 * own Content-Type, not remembered from the request. Parts carry no identity and are matched by
 * position, so a caller has to keep its request list in order and pass its size as the count. Any
 * departure from the expected shape ends in an exception, so a partly read batch is not handed
 * out.
 */
#include "gmail/GmailBatch.h"

#include "gmail/Gmail.h"
#include "platform/Errors.h"

#include <QStringDecoder>
#include <QUuid>

namespace veltrona::GmailBatch {

HttpRequest request(const QList<HttpRequest>& requests, const QString& token, const QUrl& apiHost)
{
    // A fresh UUID for each batch keeps the boundary from turning up inside an enclosed target.
    const QByteArray boundary = "veltrona-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    QByteArray body;
    for (const auto& enclosed : requests) {
        if (!enclosed.url.isValid() || enclosed.url.isEmpty() || enclosed.url.isRelative())
            throw UrlError(UrlError::Code::BadUrl);
        // The enclosed requests give only their path and query; their own method, host and headers
        // are not sent, and the outer Authorization header covers them all.
        QByteArray target = enclosed.url.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty())
            throw UrlError(UrlError::Code::BadUrl);
        if (enclosed.url.hasQuery())
            target += '?' + enclosed.url.query(QUrl::FullyEncoded).toUtf8();
        body += "--" + boundary + "\r\n";
        body += "Content-Type: application/http\r\n";
        body += "\r\n";
        body += "GET " + target + " HTTP/1.1\r\n";
        body += "\r\n";
        // The line before ended the enclosed request's headers; this line break belongs to the
        // delimiter that follows.
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";

    HttpRequest batch;
    batch.method = "POST";
    QUrl location = apiHost;
    location.setPath(QString::fromLatin1(GmailClient::batchPath));
    location.setQuery(QString());
    location.setFragment(QString());
    batch.url = location;
    batch.timeout = std::chrono::milliseconds(60000);
    batch.maximumBodyBytes = GmailClient::largestAnswerBytes;
    batch.setHeader("Authorization", "Bearer " + token.toUtf8());
    batch.setHeader("Content-Type", "multipart/mixed; boundary=" + boundary);
    batch.body = body;
    // Only reads travel in a batch.
    batch.repeatable = true;
    return batch;
}

namespace {

[[noreturn]] void fail()
{
    throw UrlError(UrlError::Code::CannotParseResponse);
}

QString trimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

QString boundaryOf(const std::optional<QString>& contentType)
{
    // A missing header becomes an empty string, which still splits into one empty piece, so
    // first() is valid and the type check rejects it.
    const QStringList pieces = contentType.value_or(QString()).split(u';');
    if (pieces.first().toLower() != QLatin1String("multipart/mixed"))
        fail();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString piece = trimBlanks(pieces[i]);
        if (!piece.toLower().startsWith(QLatin1String("boundary=")))
            continue;
        // The name is compared in lower case, but the value is cut from the original piece because
        // boundaries are case-sensitive: boundary="aB" gives aB.
        QString boundary = piece.mid(9);
        while (boundary.startsWith(u'"'))
            boundary.remove(0, 1);
        while (boundary.endsWith(u'"'))
            boundary.chop(1);
        if (boundary.isEmpty())
            fail();
        return boundary;
    }
    fail();
}

// Expects two heads before the body, each closed by a blank line: the part's MIME headers, then
// the HTTP status line with its headers. "HTTP/1.1 200 OK" splits into three words, and the second
// becomes the status.
Part decodePart(QStringView piece)
{
    const qsizetype mimeEnd = piece.indexOf(u"\n\n");
    if (mimeEnd < 0)
        fail();
    const QStringView rest = piece.mid(mimeEnd + 2);
    const qsizetype headEnd = rest.indexOf(u"\n\n");
    if (headEnd < 0)
        fail();
    const QStringView head = rest.left(headEnd);
    const QStringView body = rest.mid(headEnd + 2);

    QList<QStringView> lines;
    for (QStringView line : head.split(u'\n'))
        if (!line.isEmpty())
            lines.push_back(line);
    if (lines.isEmpty() || !lines.first().startsWith(u"HTTP/"))
        fail();

    QList<QStringView> words;
    for (QStringView word : lines.first().split(u' '))
        if (!word.isEmpty())
            words.push_back(word);
    if (words.size() < 2)
        fail();
    bool ok = false;
    const int status = words[1].toInt(&ok);
    if (!ok)
        fail();

    Part part;
    part.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        if (colon < 0)
            continue;
        part.headers.insert(lines[i].left(colon).toString().toLower(), trimBlanks(lines[i].mid(colon + 1)));
    }
    part.body = body.toUtf8();
    return part;
}

}  // namespace

QList<Part> decode(const QByteArray& body, const std::optional<QString>& contentType, int count)
{
    const QString boundary = boundaryOf(contentType);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        fail();
    // With bare line feeds one pattern finds the blank lines, and the line feed put in front lets
    // a delimiter at the very start of the answer match like the others.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.prepend(u'\n');

    const QString delimiter = QStringLiteral("\n--") + boundary;
    const QList<QStringView> pieces = QStringView(text).split(delimiter);
    // The split also yields the text before the first delimiter and the text after the closing
    // one. Two parts mean three delimiters and four pieces, and the last piece begins with the
    // "--" of the closing delimiter.
    if (count < 0 || pieces.size() != count + 2)
        fail();
    if (!pieces.last().startsWith(u"--"))
        fail();

    QList<Part> parts;
    parts.reserve(count);
    for (int i = 1; i <= count; ++i)
        parts.push_back(decodePart(pieces[i]));
    return parts;
}

}  // namespace veltrona::GmailBatch
