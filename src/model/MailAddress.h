#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrona {

// The one notion of an e-mail address: the typed form (bare addresses separated by commas or
// semicolons) and the header form (a mailbox list with names, quotes, comments and groups).
class MailAddress {
public:
    MailAddress() = delete;

    // One mailbox of a header: a valid address as written, and the display name that stood before
    // its angle brackets (absent when there was none or the address had no brackets).
    struct Mailbox {
        QString address;
        std::optional<QString> name;
        friend bool operator==(const Mailbox&, const Mailbox&) = default;
    };

    // The expression a whole address must match: dot-atom local part, host of two labels or more.
    static const QRegularExpression& pattern();

    // Shorter than 255 UTF-8 bytes and covered whole by `pattern()`.
    static bool valid(QStringView address);

    // The addresses of one typed field, repeats (ignoring case) removed. Throws
    // MailSendError::recipients() for an empty field, a line break anywhere or any invalid piece.
    static QStringList recipients(QStringView typed);

    // The valid mailboxes of a raw header value, repeats (ignoring case) skipped; never fails.
    static QList<Mailbox> mailboxes(const std::optional<QString>& header);

    // The addresses of `mailboxes(header)`, in order.
    static QStringList fromHeader(const std::optional<QString>& header);

private:
    static QStringList unique(const QStringList& addresses);
};

// The validated recipient lists of one outgoing message: every address valid and present once
// across the three lists (ignoring case), in the first of To, Cc, Bcc that named it.
struct MailRecipients {
    // Throws MailSendError::recipients(), checking To first, then Cc, then Bcc. To must hold an
    // address; a blank Cc or Bcc is empty.
    MailRecipients(QStringView to, QStringView cc, QStringView bcc);

    QStringList to;
    QStringList cc;
    QStringList bcc;

    friend bool operator==(const MailRecipients&, const MailRecipients&) = default;
};

}  // namespace veltrona
