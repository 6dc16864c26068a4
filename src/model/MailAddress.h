#pragma once

#include <QList>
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

    // Well formed: a dot-atom local part (whose letters may be any script's, as internationalised
    // mail writes them), then a host of two labels or more, in ASCII or as an internationalised
    // domain name (IDNA: "пример.рф"), under 255 UTF-8 bytes with the host in its ASCII form.
    static bool valid(QStringView address);

    // A valid address as the program shows it: an internationalised host in Unicode
    // ("petr@xn--e1afmkfd.xn--p1ai" shows as "petr@пример.рф") unless its top-level domain lets
    // look-alike letters mix (those stay in punycode, as browsers show them); an ASCII host as
    // written. Empty for an invalid address.
    static QString shown(QStringView address);

    // A valid address as a message's headers and envelope carry it: the host in ASCII (punycode).
    // Nothing for an invalid address, or one whose local part holds non-ASCII letters: only
    // internationalised mail (SMTPUTF8) carries those, and the program sends RFC 5322 messages.
    static std::optional<QString> ascii(QStringView address);

    // The same for every spelling of one address (case, host in Unicode or punycode); empty for an
    // invalid address.
    static QString key(QStringView address);

    // The ASCII form of a host name ("пример.рф" gives "xn--e1afmkfd.xn--p1ai"); nothing unless it
    // is a host `valid` accepts.
    static std::optional<QString> asciiHost(QStringView host);

    // The addresses of one typed field as `shown`, repeats (any spelling, see `key`) removed. Throws
    // MailSendError::recipients() for an empty field, a line break anywhere or any invalid piece.
    static QStringList recipients(QStringView typed);

    // The mailboxes of a raw header value, their addresses as `shown`, repeats (any spelling)
    // skipped; never fails. What a header holds counts even with a host of one label ("xxx@xxx",
    // which RFC 5322 allows; `valid` still refuses it for sending). A quoted local part stands for
    // its words unquoted ("alice"@exemple.fr); quotes around anything else are no address.
    static QList<Mailbox> mailboxes(const std::optional<QString>& header);

    // The addresses of `mailboxes(header)`, in order.
    static QStringList fromHeader(const std::optional<QString>& header);

private:
    static QStringList unique(const QStringList& addresses);
};

// The validated recipient lists of one outgoing message, in the form its headers carry (`ascii`):
// every address valid and present once across the three lists (any spelling), in the first of To,
// Cc, Bcc that named it.
struct MailRecipients {
    // Throws MailSendError::recipients() for a field that does not parse, or
    // MailSendError::unsendableAddress() for an address whose local part is not ASCII, checking To
    // first, then Cc, then Bcc. To must hold an address; a blank Cc or Bcc is empty.
    MailRecipients(QStringView to, QStringView cc, QStringView bcc);

    QStringList to;
    QStringList cc;
    QStringList bcc;

    friend bool operator==(const MailRecipients&, const MailRecipients&) = default;
};

}  // namespace veltrona
