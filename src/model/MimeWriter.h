#pragma once

// The pieces of the outgoing-message writer (MailComposition::mime), open to tests and benchmarks.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace veltrona::mime {

// Base64 in lines of 76 characters separated by CR LF, without a line end after the last line.
qsizetype base64LinesSize(qsizetype bytes);
void appendBase64Lines(QByteArray& out, QByteArrayView data);

// "Tue, 05 Mar 2024 09:07:03 +0000": the Date header, always in GMT with English names.
QString formatDate(const QDateTime& date);

// The Subject value: kept as written when it is short printable ASCII, folded between words when a
// long one already holds encoded words, otherwise UTF-8 "B" encoded words of at most 45 bytes each.
// Never holds a line break that does not start a folded line.
QString encodeSubject(QStringView subject);

// The text/plain part (its two header lines, a blank line and the base64 body) of a text whose line
// breaks, whatever they were, become CR LF.
QByteArray textPart(QStringView text);

// The text a forward adds below the note: the forwarded letter's sender and subject lines, then its
// text. The sender and subject are outside text and go out as the list shows them (see
// direction::amongWords), so that an override in them cannot turn the rest of its line around in
// the reader's mail program.
QString forwardText(QStringView sender, QStringView subject, QStringView text);

// The message with every Bcc and Resent-Bcc field of its header removed (continuation lines
// included), the header's own line ends kept, the body untouched. None when no blank line ends
// the header.
std::optional<QByteArray> withoutBlindRecipients(const QByteArray& message);

}  // namespace veltrona::mime
