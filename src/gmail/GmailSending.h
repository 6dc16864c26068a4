#pragma once

// The wire forms of the send call, open to tests and benchmarks.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veltrona {

// The send request's JSON body: {"threadId": ..., "raw": ...} (threadId only when present) with
// the message in base64url without padding. The text is written over the message's own buffer,
// back to front, so a large message is never held twice.
QByteArray submissionBody(const std::optional<QString>& threadId, QByteArray message);


}  // namespace veltrona
