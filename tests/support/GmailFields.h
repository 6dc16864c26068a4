#pragma once

#include "model/JsonCoding.h"

#include <QString>

#include <optional>

namespace veltrona::test {

// Google's partial responses: the "fields" parameter ("a,b/c,d(e,f)") keeps only the named parts
// of an answer. Naming a field the resource does not have is refused, as Google does (HTTP 400).
namespace fields {

enum class Resource { Profile, ThreadList, Thread, Message, AttachmentBody, HistoryList };

// The answer reduced to the selection, or nothing with `error` set when the selection is invalid.
// An empty selection keeps everything.
std::optional<json::Json> select(const json::Json& answer, Resource resource, const QString& selection,
                                 QString* error);

}  // namespace fields

}  // namespace veltrona::test
