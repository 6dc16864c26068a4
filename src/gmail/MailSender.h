#pragma once

#include <QString>

#include <optional>

namespace veltrona {

// What the interface shows of a sender, from the raw From header value: a display name that is
// never empty, without direction overrides, and the address when one can be isolated. Encoded
// words are shown as written.
struct MailSender {
    explicit MailSender(const std::optional<QString>& fromHeader);

    QString name;
    std::optional<QString> address;  // as written: neither validated nor lower-cased
};

}  // namespace veltrona
