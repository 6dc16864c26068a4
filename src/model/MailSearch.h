#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrona {

// What the user typed into the search field, cut into terms, and the Gmail query it sends.
struct MailSearch {
    QString text;       // the terms joined with single spaces
    QStringList terms;  // in typed order; never empty, no term empty

    // White space and double quotes, each code point on its own, separate terms; text without a
    // term gives no search.
    static std::optional<MailSearch> make(QStringView typed);

    // All terms anywhere in a message, or all in its sender, To, Cc, Bcc or subject.
    QString gmailQuery() const;

    friend bool operator==(const MailSearch&, const MailSearch&) = default;
};

}  // namespace veltrona
