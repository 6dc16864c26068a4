#pragma once

// One keyed form for records that are written both as JSON and as binary property lists (drafts).
// A record codes itself once into a json::Json tree; bytes and dates, which JSON cannot tell from
// text and numbers, are binary nodes in that tree. The two writers then walk the same tree:
//   - toJson() turns bytes into base64 text and dates into seconds since 1 January 2001;
//   - toPropertyList() writes real <data> and <date> nodes, keys in the tree's order.
// The readers below accept both spellings, so one decoder serves both files.

#include "model/JsonCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

namespace veltrona::keyed {

using Value = json::Json;

// Tags the binary nodes that stand for dates (the payload is the big-endian IEEE double of the
// seconds since 1 January 2001).
inline constexpr std::uint64_t dateSubtype = 0x44;

Value data(const QByteArray& bytes);
Value date(const QDateTime& value);
// The canonical upper-case text of a UUID.
Value uuid(const QUuid& value);

bool isData(const Value& value);
bool isDate(const Value& value);

// Bytes from a data node or from base64 text; dates from a date node or a number; UUIDs from their
// 36-character text in either letter case. Throw DecodingError like the json:: readers.
QByteArray requiredData(const Value& object, const char* key);
QDateTime requiredDate(const Value& object, const char* key);
std::optional<QDateTime> optionalDate(const Value& object, const char* key);
QUuid requiredUUID(const Value& object, const char* key);
std::optional<QUuid> uuidFromText(QStringView text);

// The JSON spelling of a keyed tree.
Value toJson(const Value& value);

// A binary property list ("bplist00") of a keyed tree whose root is an object or an array. Null
// values inside objects are left out (absent optionals); a null inside an array is a programming
// error and throws std::invalid_argument.
QByteArray toPropertyList(const Value& root);
// What checking a property list before reading it took: the distinct objects decoded and the
// references followed. Both grow with the file's size at most, whatever its layout.
struct PropertyListWork {
    std::uint64_t objectsDecoded = 0;
    std::uint64_t referencesFollowed = 0;
};

// The keyed tree of a binary property list; throws DecodingError for bytes that are not one, for
// node kinds the program never writes (UIDs, integers beyond 64 bits), and for trees too deep or
// too large once shared objects are expanded. `work`, when given, receives what the check took.
Value fromPropertyList(const QByteArray& bytes, PropertyListWork* work = nullptr);

}  // namespace veltrona::keyed
