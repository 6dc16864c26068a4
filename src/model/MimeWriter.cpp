/*
 * Turns a composed mail into the bytes of an Internet message. MailComposition::mime checks the
 * sender, the note, the attachment total and, for a forward, the original, then builds the header
 * and picks one of two layouts: a lone text part, or a multipart with the text, the forwarded
 * original and the attachments. The helpers in the mime namespace produce the pieces and share one
 * convention: a part ends without a line break, because the delimiter that follows brings its own.
 * Sizes are worked out before the large appends, so the buffer is reserved once with room for the
 * later base64url step.
 */
#include "model/MimeWriter.h"

#include "model/MailComposition.h"
#include "model/MailSendError.h"
#include "model/OutgoingAttachment.h"
#include "model/TextDirection.h"

#include <QTimeZone>

namespace veltrona {

namespace mime {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr qsizetype lineChars = 76;
// 57 is a multiple of 3 and 57 / 3 * 4 = 76, so a full line carries no "=" and padding can occur
// only at the end of the last line.
constexpr qsizetype lineBytes = 57;  // input bytes behind one full line
// With "Subject: " in front, a subject of this length makes a line of 909 characters, below the
// 998 that a mail line may hold.
constexpr qsizetype subjectLimit = 900;
// 45 bytes become 60 base64 characters, and the 12 around them make 72, within the 75 allowed for
// one encoded word.
constexpr qsizetype encodedWordBytes = 45;

// Encodes `n` bytes (padding the last group) into 4 * ceil(n / 3) characters at `out`.
char* encodeRun(const unsigned char* in, qsizetype n, char* out)
{
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | unsigned(in[i + 2]);
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = alphabet[v & 63];
        out += 4;
    }
    // One byte left gives two characters and "==", two bytes left give three and "=": "M" becomes
    // "TQ==" and "Ma" becomes "TWE=". A run that is not the last must therefore be a multiple of 3
    // long, or padding would land inside the data.
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    } else if (n - i == 2) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = '=';
        out += 4;
    }
    return out;
}

const char* weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray encodedWord(const QByteArray& chunk)
{
    return "=?UTF-8?B?" + chunk.toBase64() + "?=";
}

// Appends one code point as one to four bytes, picked by its range: the lead byte holds the top
// bits and each following byte six more. U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
void appendScalarUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Must agree exactly with what appendBase64Lines writes, since that function resizes its output by
// this result and then fills it through a raw pointer. 57 bytes give 76 characters on one line; 58
// give 80 characters on two lines, so 82 with the CR LF between them.
qsizetype base64LinesSize(qsizetype bytes)
{
    if (bytes <= 0)
        return 0;
    const qsizetype chars = (bytes + 2) / 3 * 4;
    const qsizetype lines = (chars + lineChars - 1) / lineChars;
    return chars + 2 * (lines - 1);
}

void appendBase64Lines(QByteArray& out, QByteArrayView data)
{
    const qsizetype start = out.size();
    out.resize(start + base64LinesSize(data.size()));
    char* cursor = out.data() + start;
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    qsizetype left = data.size();
    // The comparison is strict so that exactly 57 remaining bytes go to the final run, which adds
    // no line break. With >= an input of 57 bytes would write two characters past the computed
    // size. Empty input skips the loop and writes nothing.
    while (left > lineBytes) {
        cursor = encodeRun(in, lineBytes, cursor);
        *cursor++ = '\r';
        *cursor++ = '\n';
        in += lineBytes;
        left -= lineBytes;
    }
    encodeRun(in, left, cursor);
}

// The date must be valid: Qt counts weekdays from 1 (Monday) and months from 1, hence the "- 1" on
// both indexes, and an invalid date has 0 for each. mime() puts the current time in place of an
// invalid date before calling. The name tables keep the result independent of the system locale.
QString formatDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d +0000", weekdays[day.dayOfWeek() - 1], day.day(),
                             months[day.month() - 1], day.year(), time.hour(), time.minute(), time.second());
}

QString encodeSubject(QStringView subject)
{
    const QByteArray utf8 = subject.toUtf8();
    // Line breaks and other control characters fail this test too, so they end up inside base64
    // instead of breaking the header line.
    bool printable = true;
    for (char c : utf8)
        printable = printable && static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 126;
    if (printable) {
        if (utf8.size() <= subjectLimit)
            return subject.toString();
        // Each word goes on its own folded line. Runs of spaces shrink to one, because an empty
        // part would leave a folded line holding nothing but blanks.
        if (subject.contains(QLatin1String("=?")))
            // Folding between words keeps encoded words already in the text whole.
            return subject.toString().split(u' ', Qt::SkipEmptyParts).join(QStringLiteral("\r\n "));
    }

    QStringList words;
    QByteArray chunk;
    // Works by code point, not by byte, so that no character is split between two encoded words,
    // each of which must decode by itself. With 44 bytes collected, a two-byte character would
    // make 46, so the word is closed at 44 and the character starts the next one.
    for (char32_t scalar : subject.toUcs4()) {
        QByteArray bytes;
        appendScalarUtf8(bytes, scalar);
        if (chunk.size() + bytes.size() > encodedWordBytes) {
            words.push_back(QString::fromLatin1(encodedWord(chunk)));
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words.push_back(QString::fromLatin1(encodedWord(chunk)));
    // Decoders drop the white space between neighbouring encoded words, so these folds add no
    // spaces to the subject shown.
    return words.join(QStringLiteral("\r\n "));
}

// Uses bare "\n" breaks; textPart later turns them into CR LF together with those of the note.
QString forwardText(QStringView sender, QStringView subject, QStringView text)
{
    return QStringLiteral("Message transféré\nDe : ") + direction::amongWords(sender) + QStringLiteral("\nObjet : ")
        + direction::amongWords(subject) + QStringLiteral("\n\n") + text.toString();
}

QByteArray textPart(QStringView text)
{
    QString normalised = text.toString();
    // The order matters. CR LF is reduced first, since replacing a lone CR before it would turn
    // one break into two; only then is each LF widened. "a\r\nb\rc" ends as "a\r\nb\r\nc".
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(u'\r', u'\n');
    normalised.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    const QByteArray body = normalised.toUtf8();

    static constexpr char head[] = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    QByteArray part;
    part.reserve(qsizetype(sizeof head) + base64LinesSize(body.size()));
    part += head;
    appendBase64Lines(part, body);
    return part;
}

std::optional<QByteArray> withoutBlindRecipients(const QByteArray& message)
{
    const qsizetype crlf = message.indexOf("\r\n\r\n");
    const qsizetype lf = message.indexOf("\n\n");
    if (crlf < 0 && lf < 0)
        return std::nullopt;
    // The header ends at whichever kind of blank line comes first, so a blank line of the other
    // kind further down in the body is not mistaken for it.
    const bool useCRLF = crlf >= 0 && (lf < 0 || crlf < lf);
    const qsizetype separator = useCRLF ? crlf : lf;
    const QByteArrayView lineEnd = useCRLF ? QByteArrayView("\r\n") : QByteArrayView("\n");

    QByteArray result;
    result.reserve(message.size());
    bool first = true;
    // Stays set from a dropped field until the next line that starts a field, so folded recipient
    // lines go with their Bcc. "A: 1\nBcc: x\n y\nB: 2" becomes "A: 1\nB: 2".
    bool dropping = false;
    const QByteArrayView header = QByteArrayView(message).first(separator);
    for (qsizetype start = 0; start <= header.size();) {
        qsizetype end = header.indexOf('\n', start);
        if (end < 0)
            end = header.size();
        QByteArrayView line = header.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.front() == ' ' || line.front() == '\t') {
            if (dropping)
                continue;
        } else {
            const qsizetype colon = line.indexOf(':');
            QByteArrayView name = colon < 0 ? line : line.first(colon);
            // The obsolete syntax allows blanks before the colon; such a field is still a Bcc.
            while (!name.isEmpty() && (name.back() == ' ' || name.back() == '\t'))
                name.chop(1);
            const QString lowered = QString::fromUtf8(name).toLower();
            dropping = lowered == QLatin1String("bcc") || lowered == QLatin1String("resent-bcc");
            if (dropping)
                continue;
        }
        // The line end is written before each kept line but the first, so dropped fields leave no
        // gap. The end of the last line comes with the separator appended after the loop.
        if (!first)
            result += lineEnd;
        result += line;
        first = false;
    }
    result += QByteArrayView(message).sliced(separator);
    return result;
}

}  // namespace mime

namespace {

// The send call writes the message's base64url form over the message itself; room reserved up
// front (untouched, so it costs no memory until then) spares it moving the whole message.
qsizetype withRoomForBase64Url(qsizetype size)
{
    // Base64 turns 3 bytes into 4 characters, hence the extra third; the constant covers rounding
    // up. A size of 3000 reserves 4256, and its base64 form takes 4000.
    return size + size / 3 + 256;
}

}  // namespace

// Only feedback, and a reply without attachments, need a note that is more than white space. New
// messages and forwards may go out with an empty one, and so may a reply that carries a file.
void MailComposition::validateBody(const QString& note, bool hasAttachments) const
{
    const bool reply = thread && thread->action == MailAction::reply;
    if (!isFeedback && !(reply && !hasAttachments))
        return;
    if (!note.trimmed().isEmpty())
        return;
    if (isFeedback)
        throw MailSendError::emptyFeedback();
    throw MailSendError::emptyReply();
}

QString MailComposition::resolvedSubject(const std::optional<QString>& typed) const
{
    if (!thread)
        return typed ? MailEnvelope::headerLine(*typed) : QString();
    if (thread->action == MailAction::reply || !typed)
        return thread->envelope.subject;
    return MailEnvelope::headerLine(*typed);
}

// True exactly when there is a thread and resolvedSubject gives that thread's subject; the two
// must change together. mime() relies on the false result without a thread, because it
// dereferences `thread` after this check.
bool MailComposition::keepsThread(const std::optional<QString>& typed) const
{
    if (!thread)
        return false;
    return thread->action == MailAction::reply || !typed || MailEnvelope::headerLine(*typed) == thread->envelope.subject;
}

// Built from the composition's id, so writing the same composition again for the same domain gives
// the same Message-ID.
QString MailComposition::messageID(const QString& senderDomain) const
{
    return u'<' + id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".veltrona@") + senderDomain + u'>';
}

// A hyphen does not occur in the base64 alphabet used here, so this text cannot turn up inside an
// encoded part. The forwarded original is copied as it is, and there the id is what keeps the
// boundary distinct.
QString MailComposition::boundary() const
{
    return QStringLiteral("veltrona-") + id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray MailComposition::mime(const QString& from, const MailRecipients& recipients,
                                 const std::optional<QString>& subject, const QString& note,
                                 const std::optional<QByteArray>& original,
                                 const QList<OutgoingAttachment>& attachments, const Cancellation& cancellation,
                                 const QDateTime& date) const
{
    const std::optional<QString> sender = MailAddress::ascii(from);
    if (!sender)
        throw MailSendError::sender();
    validateBody(note, !attachments.isEmpty());
    // Counts raw bytes, before base64 adds a third. A total equal to the budget still passes.
    qint64 attachmentBytes = 0;
    for (const auto& attachment : attachments)
        attachmentBytes += attachment.data.size();
    if (attachmentBytes > attachmentBudget)
        throw MailSendError::attachmentsTooLarge();

    const bool forward = thread && thread->action == MailAction::forward;
    std::optional<QByteArray> forwarded;
    if (forward) {
        if (original)
            forwarded = mime::withoutBlindRecipients(*original);
        // Reached both when no original was given and when it has no blank line to end its header,
        // as its blind recipients cannot be taken out then.
        if (!forwarded)
            throw MailSendError::missingOriginal();
    }

    const QString domain = sender->sliced(sender->lastIndexOf(u'@') + 1);
    const QString fold = QStringLiteral(",\r\n ");
    QStringList header;
    header << QStringLiteral("From: ") + *sender;
    header << QStringLiteral("To: ") + recipients.to.join(fold);
    if (!recipients.cc.isEmpty())
        header << QStringLiteral("Cc: ") + recipients.cc.join(fold);
    // Gmail takes the blind recipients from this field and removes it before delivery.
    if (!recipients.bcc.isEmpty())
        header << QStringLiteral("Bcc: ") + recipients.bcc.join(fold);
    header << QStringLiteral("Subject: ") + mime::encodeSubject(resolvedSubject(subject));
    header << QStringLiteral("Date: ") + mime::formatDate(date.isValid() ? date : QDateTime::currentDateTimeUtc());
    header << QStringLiteral("Message-ID: ") + messageID(domain);
    if (keepsThread(subject)) {
        header << QStringLiteral("In-Reply-To: ") + thread->envelope.messageID;
        header << QStringLiteral("References: ") + thread->envelope.references.join(QStringLiteral("\r\n "));
    }
    header << QStringLiteral("MIME-Version: 1.0");
    // Has no line end after the last field; both layouts below add it.
    const QByteArray head = header.join(QStringLiteral("\r\n")).toUtf8();

    if (!forward && attachments.isEmpty()) {
        const QByteArray part = mime::textPart(note);
        QByteArray message;
        message.reserve(withRoomForBase64Url(head.size() + part.size() + 4));
        message += head;
        message += "\r\n";
        message += part;
        message += "\r\n";
        return message;
    }

    QString body = note;
    if (forward) {
        const QString forwardText = mime::forwardText(thread->letter.sender, thread->envelope.subject, thread->letter.text);
        // A note of nothing but white space is left out, so the message starts directly with the
        // forwarded text.
        body = note.trimmed().isEmpty() ? forwardText : note + QStringLiteral("\n\n") + forwardText;
    }
    const QByteArray text = mime::textPart(body);
    // The leading CR LF belongs to the delimiter, not to the part before it, which is why the
    // parts are written without a final line break.
    const QByteArray delimiter = "\r\n--" + boundary().toLatin1();

    // The attachments' part headers, so the whole message fits one allocation.
    QList<QByteArray> partHeads;
    partHeads.reserve(attachments.size());
    // The fixed numbers are allowances for the literal text. They affect only how much is
    // reserved, not what is written.
    qsizetype size = head.size() + 2 + 64 + delimiter.size() + text.size() + delimiter.size() + 4;
    if (forwarded)
        size += delimiter.size() + 256 + forwarded->size();
    for (const auto& attachment : attachments) {
        QByteArray partHead = "\r\nContent-Type: " + attachment.mimeType().toUtf8()
            + "\r\nContent-Disposition: attachment;\r\n " + attachment.filenameParameter().toUtf8()
            + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        size += delimiter.size() + partHead.size() + mime::base64LinesSize(attachment.data.size());
        partHeads.push_back(std::move(partHead));
    }

    QByteArray message;
    message.reserve(withRoomForBase64Url(size));
    message += head;
    message += "\r\nContent-Type: multipart/mixed; boundary=\"";
    message += boundary().toLatin1();
    // This ends the Content-Type line, and the CR LF that opens the delimiter then forms the blank
    // line closing the header.
    message += "\"\r\n";
    message += delimiter;
    message += "\r\n";
    message += text;
    if (forwarded) {
        message += delimiter;
        // MIME does not allow base64 on a message/rfc822 part, so the original goes in unencoded,
        // unlike the attachments.
        message += "\r\nContent-Type: message/rfc822; name=\"message-original.eml\"\r\n"
                   "Content-Disposition: attachment; filename=\"message-original.eml\"\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n\r\n";
        message += *forwarded;
    }
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        // Checked once before each attachment; the encoding of a single file is not interrupted.
        cancellation.check();
        message += delimiter;
        message += partHeads[i];
        mime::appendBase64Lines(message, attachments[i].data);
    }
    message += delimiter;
    message += "--\r\n";
    return message;
}

}  // namespace veltrona
