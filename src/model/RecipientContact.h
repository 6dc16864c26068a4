#pragma once

#include "model/JsonCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace veltrona {

// One correspondent as the local address book knows it.
struct RecipientContact {
    QString address;                // as it stood in the header or as the user typed it
    std::optional<QString> name;    // already decoded
    std::optional<QDateTime> date;  // when the correspondent was last seen

    // The identity: the fully lower-cased address.
    QString id() const { return address.toLower(); }

    // Same address text (case counts), same name, same instant.
    friend bool operator==(const RecipientContact&, const RecipientContact&) = default;

    // The display name of a header mailbox with RFC 2047 encoded words decoded. A name without
    // "=?" comes back unchanged; one encoded word that fails (unknown charset, bad base64 or
    // Q text, bytes invalid in the charset) makes the whole name absent, as does an empty result.
    static std::optional<QString> displayName(const std::optional<QString>& raw);

    // The bytes of one Q-encoded word: "_" is a space, "=XX" a byte; a malformed escape gives none.
    static std::optional<QByteArray> quotedPrintableName(QStringView encoded);

    // {"address", "name"?, "date"?}; reading requires `address` and throws DecodingError.
    json::Json toJson() const;
    static RecipientContact fromJson(const json::Json& object);

    // A JSON array of contacts; one undecodable element fails the whole array.
    static json::Json toJson(const QList<RecipientContact>& contacts);
    static QList<RecipientContact> listFromJson(const json::Json& array);
};

}  // namespace veltrona
