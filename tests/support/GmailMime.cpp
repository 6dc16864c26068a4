/*
 * Builds MIME message trees for tests and converts them to and from source text. The factory
 * methods make parts whose headers say how the body is to travel, while the body itself stays
 * decoded; render() reads those headers back to encode the body and place the boundaries. parse()
 * goes the other way: it splits off the header lines, then parseEntity() recurses through the
 * delimiters and decodes the leaves. Both directions get boundaries from header values through
 * parameter(), so a change to its rules affects both.
 */
#include "support/GmailMime.h"

#include <QStringDecoder>

#include <atomic>
#include <map>

namespace veltrona::test {

// Names match without regard to case and the first match wins. A missing header gives nullopt,
// which callers can tell from an empty value.
std::optional<QByteArray> MimePart::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// Overwrites the first match where it stands, keeping its position and the spelling of its name,
// and appends only when there is none. Calling asAttachment() twice therefore leaves one
// Content-Disposition line.
MimePart& MimePart::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return *this;
        }
    }
    headers.emplace_back(name, value);
    return *this;
}

// Drops every line of that name, where setHeader() changes only the first.
MimePart& MimePart::removeHeader(const QByteArray& name)
{
    headers.removeIf([&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    return *this;
}

namespace {

// Decides whether text() labels a body "7bit". Besides bytes from 0x80 up, control characters
// other than CR, LF and tab fail, and so does a long line: 900 bytes since the last "\n" pass, 901
// do not. An empty array passes.
bool isPlainAscii(const QByteArray& bytes)
{
    qsizetype lineLength = 0;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && c != '\r' && c != '\n' && c != '\t'))
            return false;
        lineLength = c == '\n' ? 0 : lineLength + 1;
        if (lineLength > 900)
            return false;
    }
    return true;
}

// The counter is shared by the whole process, so nested multiparts get different boundaries and an
// inner delimiter cannot end the outer part. The first call gives "=_gmail_test_1_=".
QByteArray newBoundary()
{
    static std::atomic<int> counter{0};
    return "=_gmail_test_" + QByteArray::number(++counter) + "_=";
}

// A quote or backslash would need escaping inside the quoted form, so such names take the
// percent-encoded form, as non-ASCII ones do: "é.txt" becomes filename*=UTF-8''%C3%A9.txt.
// parameter() reads both forms.
QByteArray quotedName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    if (isPlainAscii(utf8) && !utf8.contains('"') && !utf8.contains('\\'))
        return "filename=\"" + utf8 + '"';
    return "filename*=UTF-8''" + utf8.toPercentEncoding();
}

}  // namespace

MimePart MimePart::text(const QString& text, const QByteArray& subtype, const QByteArray& charset)
{
    MimePart part;
    part.mimeType = "text/" + subtype;
    // The bytes are UTF-8 whatever `charset` says; that argument only changes the label.
    part.body = text.toUtf8();
    part.headers.emplace_back("Content-Type", part.mimeType + "; charset=\"" + charset + '"');
    part.headers.emplace_back("Content-Transfer-Encoding", isPlainAscii(part.body) ? "7bit" : "base64");
    return part;
}

MimePart MimePart::encodedText(const QByteArray& bytes, const QByteArray& contentType)
{
    MimePart part;
    // The type is reduced to its bare lower-case form while the header keeps the full value:
    // "Text/HTML; charset=ISO-8859-2" is stored as "text/html".
    part.mimeType = mime::bareValue(contentType).trimmed().toLower();
    part.body = bytes;
    part.headers.emplace_back("Content-Type", contentType);
    part.headers.emplace_back("Content-Transfer-Encoding", "base64");
    return part;
}

MimePart MimePart::leaf(const QByteArray& mimeType, const QByteArray& body)
{
    MimePart part;
    part.mimeType = mimeType;
    part.body = body;
    part.headers.emplace_back("Content-Type", mimeType);
    part.headers.emplace_back("Content-Transfer-Encoding", "base64");
    return part;
}

MimePart MimePart::multipart(const QByteArray& subtype, QList<MimePart> children)
{
    MimePart part;
    part.mimeType = "multipart/" + subtype;
    // The boundary is kept nowhere but in this header line. renderPart() reads it back from here,
    // so whoever replaces Content-Type has to supply a boundary too.
    part.headers.emplace_back("Content-Type", part.mimeType + "; boundary=\"" + newBoundary() + '"');
    part.parts = std::move(children);
    return part;
}

MimePart& MimePart::asAttachment(const QString& name)
{
    filename = name;
    // render() writes headers and ignores `filename`, so the name has to be put in both places to
    // show up in the source as well.
    setHeader("Content-Disposition", "attachment; " + quotedName(name));
    return *this;
}

MimePart& MimePart::asInline(const QByteArray& contentId, const QString& name)
{
    filename = name;
    // The header wraps the id in angle brackets, the reference does not: id "logo" is written as
    // "<logo>" and referenced as "cid:logo".
    setHeader("Content-ID", '<' + contentId + '>');
    setHeader("Content-Disposition", name.isEmpty() ? QByteArray("inline") : "inline; " + quotedName(name));
    return *this;
}

namespace mime {

QByteArray base64Url(const QByteArray& bytes)
{
    // Qt pads unless told otherwise: the bytes FB FF give "-_8=".
    return bytes.toBase64(QByteArray::Base64UrlEncoding);
}

std::optional<QByteArray> fromBase64Url(const QByteArray& text)
{
    // Without the abort flag Qt skips characters outside the alphabet, and malformed text would
    // pass as data. "+" and "/" count as errors here too.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QByteArray bareValue(const QByteArray& headerValue)
{
    const qsizetype semicolon = headerValue.indexOf(';');
    return (semicolon < 0 ? headerValue : headerValue.left(semicolon)).trimmed();
}

namespace {

// Splits "type; a=1; b="x;y"" into its parameters, keeping quoted semicolons.
QList<std::pair<QByteArray, QByteArray>> parameters(const QByteArray& value)
{
    QList<QByteArray> pieces;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes a backslash makes the next character literal, so an escaped quote does not
        // end the string.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += value[++i];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ';' && !quoted) {
            pieces.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    pieces.push_back(current);
    QList<std::pair<QByteArray, QByteArray>> result;
    // Piece 0 is the bare value, such as "attachment", so parameters start at 1. Keys are
    // lower-cased here, which is why parameter() must be given a lower-case name.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype equals = pieces[i].indexOf('=');
        if (equals < 0)
            continue;
        result.emplace_back(pieces[i].left(equals).trimmed().toLower(), pieces[i].mid(equals + 1).trimmed());
    }
    return result;
}

QString decodeCharset(const QByteArray& bytes, const QByteArray& charset)
{
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    // For an unknown character set Latin-1 maps each byte to one character, so there is always
    // some text to return.
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    QString text = decoder.decode(bytes);
    return text;
}

// RFC 2047 encoded words, for names written that way.
QString decodeWords(const QByteArray& value)
{
    if (!value.contains("=?"))
        return QString::fromUtf8(value);
    QString result;
    qsizetype position = 0;
    while (position < value.size()) {
        const qsizetype start = value.indexOf("=?", position);
        if (start < 0) {
            result += QString::fromUtf8(value.mid(position));
            break;
        }
        const qsizetype q1 = value.indexOf('?', start + 2);
        const qsizetype q2 = q1 < 0 ? -1 : value.indexOf('?', q1 + 1);
        // The search starts after the second "?", because a text that begins with "=", as in
        // "=?UTF-8?Q?=C3=A9?=", would otherwise look like the end of the word.
        const qsizetype end = q2 < 0 ? -1 : value.indexOf("?=", q2 + 1);
        if (end < 0) {
            result += QString::fromUtf8(value.mid(position));
            break;
        }
        const QByteArray between = value.mid(position, start - position);
        // Blanks that only separate two encoded words are dropped, as RFC 2047 asks:
        // "=?UTF-8?Q?a_b?= =?UTF-8?B?Yw==?=" gives "a bc". Other text between words is kept with
        // its blanks.
        if (!between.trimmed().isEmpty() || position == 0)
            result += QString::fromUtf8(between);
        const QByteArray charset = value.mid(start + 2, q1 - start - 2);
        const QByteArray encoding = value.mid(q1 + 1, q2 - q1 - 1).toUpper();
        QByteArray text = value.mid(q2 + 1, end - q2 - 1);
        QByteArray bytes;
        if (encoding == "B") {
            bytes = QByteArray::fromBase64(text);
        } else {
            // Underscores are replaced before the escapes are decoded, so that "=5F" still yields
            // a real underscore.
            text.replace('_', ' ');
            bytes = QByteArray::fromPercentEncoding(text, '=');
        }
        result += decodeCharset(bytes, charset);
        position = end + 2;
    }
    return result;
}

QByteArray decodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // "=" at the end of a line is a soft break: it vanishes together with the line break, in
        // the "\n" form here and the "\r\n" form below.
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            i += 1;
            continue;
        }
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
            continue;
        }
        bool ok = false;
        const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
        // Both digits must exist: a text ending in "=4" parses as a number but fails the size
        // check, and its "=" is kept as it stands.
        if (ok && i + 2 < text.size()) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Header lines up to the first empty line, unfolded; `rest` gets what follows.
MimeHeaders readHeaders(const QByteArray& text, QByteArray& rest)
{
    MimeHeaders headers;
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype end = text.indexOf('\n', position);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(position, end - position);
        if (line.endsWith('\r'))
            line.chop(1);
        position = end + 1;
        if (line.isEmpty())
            break;
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
            // A folded line keeps its leading blank, so "Subject: a" followed by " b" becomes "a
            // b".
            headers.last().second += line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    rest = position < text.size() ? text.mid(position) : QByteArray();
    return headers;
}

MimePart parseEntity(MimeHeaders headers, const QByteArray& body)
{
    MimePart part;
    part.headers = std::move(headers);
    // A part without Content-Type counts as plain text, the MIME default. The file name below
    // comes from Content-Disposition first and from the "name" of Content-Type only when that has
    // none.
    const QByteArray contentType = part.header("Content-Type").value_or("text/plain; charset=us-ascii");
    part.mimeType = bareValue(contentType).toLower();
    if (!part.mimeType.contains('/'))
        part.mimeType = "text/plain";

    if (auto name = parameter(part.header("Content-Disposition").value_or(QByteArray()), "filename"))
        part.filename = *name;
    else if (auto typeName = parameter(contentType, "name"))
        part.filename = *typeName;

    if (part.isMultipart()) {
        const QByteArray boundary = parameter(contentType, "boundary").value_or(QString()).toUtf8();
        if (boundary.isEmpty())
            return part;
        const QByteArray delimiter = "--" + boundary;
        // Positions of the delimiter lines.
        QList<std::pair<qsizetype, qsizetype>> lines;  // start of line, start of next line
        qsizetype position = 0;
        bool closed = false;
        while (position < body.size() && !closed) {
            qsizetype end = body.indexOf('\n', position);
            if (end < 0)
                end = body.size();
            QByteArray line = body.mid(position, end - position);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.startsWith(delimiter)) {
                const QByteArray after = line.mid(delimiter.size());
                if (after.startsWith("--"))
                    closed = true;
                // What follows the boundary must be blank or start with "--". With boundary "ab"
                // the line "--abc" is therefore ordinary content.
                if (closed || after.trimmed().isEmpty())
                    lines.emplace_back(position, end + 1);
            }
            position = end + 1;
        }
        // A child lies between two neighbouring entries, so text before the first delimiter and
        // after the closing one is ignored. For "--b\r\nX\r\n--b--" the entries are (0, 5) and (8,
        // 14); the range 5 to 8 loses its line break and leaves "X".
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            qsizetype start = lines[i].second;
            qsizetype stop = lines[i + 1].first;
            // The line break before a delimiter belongs to the delimiter.
            if (stop > start && body[stop - 1] == '\n')
                --stop;
            if (stop > start && body[stop - 1] == '\r')
                --stop;
            const QByteArray chunk = body.mid(start, std::max<qsizetype>(0, stop - start));
            QByteArray childBody;
            MimeHeaders childHeaders;
            if (chunk.startsWith("\r\n") || chunk.startsWith('\n'))
                childBody = chunk.mid(chunk.indexOf('\n') + 1);
            else
                childHeaders = readHeaders(chunk, childBody);
            part.parts.push_back(parseEntity(std::move(childHeaders), childBody));
        }
        return part;
    }

    // fromBase64() without the abort flag skips the line breaks of the wrapped text. Encodings
    // other than the two named here leave the bytes unchanged.
    const QByteArray encoding = part.header("Content-Transfer-Encoding").value_or(QByteArray()).trimmed().toLower();
    if (encoding == "base64")
        part.body = QByteArray::fromBase64(body);
    else if (encoding == "quoted-printable")
        part.body = decodeQuotedPrintable(body);
    else
        part.body = body;
    return part;
}

// Writes the part's headers, an empty line and the content, without a line break after a leaf. The
// caller adds that break as part of the next delimiter and parseEntity() strips it again, so it
// does not grow the body.
void renderPart(const MimePart& part, QByteArray& out)
{
    for (const auto& [name, value] : part.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (part.isMultipart()) {
        const QByteArray boundary = parameter(part.header("Content-Type").value_or(QByteArray()), "boundary").value_or(QString()).toUtf8();
        for (const auto& child : part.parts) {
            out += "--" + boundary + "\r\n";
            renderPart(child, out);
            out += "\r\n";
        }
        out += "--" + boundary + "--\r\n";
        return;
    }
    const QByteArray encoding = part.header("Content-Transfer-Encoding").value_or(QByteArray()).trimmed().toLower();
    if (encoding == "base64") {
        const QByteArray encoded = part.body.toBase64();
        // Wraps at 76 characters with breaks only between lines: 100 bytes encode to 136
        // characters, written as 76 and 60.
        for (qsizetype i = 0; i < encoded.size(); i += 76) {
            out += encoded.mid(i, 76);
            if (i + 76 < encoded.size())
                out += "\r\n";
        }
    } else {
        out += part.body;
    }
}

}  // namespace

// The plain form of a parameter wins over the extended ones. A parameter that is present but empty
// gives an empty string, an absent one nullopt.
std::optional<QString> parameter(const QByteArray& headerValue, const QByteArray& name)
{
    const auto params = parameters(headerValue);
    for (const auto& [key, value] : params)
        if (key == name)
            return decodeWords(value);
    // RFC 2231: name*=charset'language'text, or continuations name*0, name*1*...
    std::map<int, std::pair<bool, QByteArray>> sections;
    for (const auto& [key, value] : params) {
        if (!key.startsWith(name + '*'))
            continue;
        // The suffix holds the section number and a "*" when the text is percent-encoded:
        // "filename*" is section 0, encoded; "filename*1*" is section 1, encoded; "filename*0" is
        // section 0, literal. The map then joins sections by number, whatever their order in the
        // header.
        QByteArray suffix = key.mid(name.size() + 1);
        const bool extended = suffix.isEmpty() || suffix.endsWith('*');
        if (suffix.endsWith('*'))
            suffix.chop(1);
        bool ok = true;
        const int index = suffix.isEmpty() ? 0 : suffix.toInt(&ok);
        if (ok)
            sections[index] = {extended, value};
    }
    if (sections.empty())
        return std::nullopt;
    QByteArray charset;
    QByteArray bytes;
    bool first = true;
    for (const auto& [index, section] : sections) {
        QByteArray text = section.second;
        if (section.first) {
            if (first) {
                const QList<QByteArray> pieces = text.split('\'');
                if (pieces.size() >= 3) {
                    charset = pieces[0];
                    // Cut by length rather than taken from pieces[2], so that apostrophes in the
                    // text itself survive. For "UTF-8''a'b" the cut is at 5 + 0 + 2 = 7, leaving
                    // "a'b".
                    text = text.mid(pieces[0].size() + pieces[1].size() + 2);
                }
            }
            bytes += QByteArray::fromPercentEncoding(text);
        } else {
            bytes += text;
        }
        first = false;
    }
    // Decoded only after all sections are joined, since a multi-byte character may be split
    // between two of them.
    return decodeCharset(bytes, charset);
}

QByteArray render(const MimeHeaders& messageHeaders, const MimePart& root)
{
    QByteArray out;
    for (const auto& [name, value] : messageHeaders)
        out += name + ": " + value + "\r\n";
    // No empty line is written before this call: the root part's headers continue the message's
    // header block, and renderPart() ends it.
    renderPart(root, out);
    return out;
}

// The "Content-" lines appear both in the returned list and in the root part. render() writes
// both, so a caller that renders the result again has to take them out of the list first.
std::pair<MimeHeaders, MimePart> parse(const QByteArray& source)
{
    QByteArray body;
    MimeHeaders headers = readHeaders(source, body);
    MimeHeaders content;
    for (const auto& header : headers)
        if (header.first.toLower().startsWith("content-"))
            content.push_back(header);
    return {headers, parseEntity(std::move(content), body)};
}

}  // namespace mime

}  // namespace veltrona::test
