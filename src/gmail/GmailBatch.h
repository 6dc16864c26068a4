#pragma once

#include "platform/HttpSession.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltrona {

// Gmail's multipart batch endpoint: several GETs in one exchange.
namespace GmailBatch {

struct Part {
    int status = 0;
    QMap<QString, QString> headers;  // names lower-cased, values trimmed; last line wins
    QByteArray body;
};

// Wraps GET requests into one multipart/mixed POST to "/batch" on `apiHost`. Throws
// UrlError(BadUrl) when an enclosed request has no usable location.
HttpRequest request(const QList<HttpRequest>& requests, const QString& token, const QUrl& apiHost);

// Splits a batch answer into exactly `count` parts, in body order. Throws
// UrlError(CannotParseResponse) on any deviation from the expected form.
QList<Part> decode(const QByteArray& body, const std::optional<QString>& contentType, int count);

}  // namespace GmailBatch

}  // namespace veltrona
