#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace veltrona {

// Which single domain, if any, a row, a letter or a contact shows a sender logo for, and whether a
// domain may be sent to the logo service at all.
class LogoDomain {
public:
    LogoDomain() = delete;

    // Public mailbox providers and the reserved example domains: their logos say nothing about
    // the sender. Lower case.
    static const QSet<QString>& excludedDomains();
    // Reserved and private top-level names, single lower-case labels.
    static const QSet<QString>& excludedSuffixes();

    // The one domain shared by every address of a From or To header, when it is eligible.
    static std::optional<QString> fromHeader(const std::optional<QString>& header);

    // Whether a (lower-case) domain is a real, public host name worth a logo.
    static bool isEligible(const QString& domain);
};

}  // namespace veltrona
