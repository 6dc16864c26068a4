#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace veltrona {

// An http or https address read exactly as browsers read it (the web's URL Standard for its
// special schemes): a backslash separates path segments like a slash, the last "@" before the
// path ends the user information, hosts are percent-decoded and mapped to ASCII (international
// names to Punycode), hosts that end in a number are IPv4 addresses in any of their written forms
// (decimal, octal, hexadecimal, fewer than four parts), and IPv6 addresses follow the one strict
// grammar (no zone, no future versions). Pure and thread-safe.
struct WebURL {
    QString scheme;    // "http" or "https"
    QString username;  // percent-encoded
    QString password;  // percent-encoded
    QString host;      // a lower-case ASCII name, a dotted IPv4 address or a bracketed IPv6 address
    std::optional<int> port;  // absent for the scheme's own
    QString path;      // starts with "/", percent-encoded, dot segments resolved
    std::optional<QString> query;
    std::optional<QString> fragment;

    // Nothing unless `input` is an absolute http or https address the standard accepts.
    static std::optional<WebURL> parse(QStringView input);

    // The address as browsers write it back.
    QString href() const;
};

}  // namespace veltrona
