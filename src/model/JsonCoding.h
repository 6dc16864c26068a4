#pragma once

// One JSON coding for every file and record the program writes: keys in a fixed order, optional
// keys written only when present and read as absent when missing or null, strict types on reading
// (a wrong type fails the whole record), unknown keys ignored, dates as seconds since
// 1 January 2001 00:00:00 UTC.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace veltrona::json {

using Json = nlohmann::ordered_json;

// Seconds between the Unix epoch and 1 January 2001 00:00:00 UTC.
inline constexpr double referenceEpochOffset = 978307200.0;
// The "distant past" (1 January of the year 1) in reference seconds.
inline constexpr double distantPast = -63114076800.0;

// The deepest nesting of arrays and objects that any reader of stored or outside data accepts:
// real documents stay within a few dozen levels; the bound keeps every recursive walk over a
// decoded tree far from the end of the stack.
inline constexpr int maximumNesting = 512;

double referenceSeconds(const QDateTime& date);
// The date `seconds` after the reference date; none when the number is not finite or lies beyond
// what a date holds (about 250,000 years either way).
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);
// The same for numbers known to be in range; an invalid date for the others.
QDateTime fromReferenceSeconds(double seconds);
// Now, in reference seconds.
double referenceNow();

// A number in its shortest round-trip form; a whole number is written without ".0".
Json number(double value);
Json date(const QDateTime& value);
Json string(const QString& value);
Json strings(const QStringList& values);

// Reading. `required*` throw DecodingError when the key is missing, null or of another type;
// `optional*` give no value when the key is missing or null and throw on another type. Dates out of
// range throw like a wrong type.
const Json& requireObject(const Json& value);
const Json& requireArray(const Json& value);
QString requiredString(const Json& object, const char* key);
bool requiredBool(const Json& object, const char* key);
double requiredNumber(const Json& object, const char* key);
qint64 requiredInteger(const Json& object, const char* key);
QDateTime requiredDate(const Json& object, const char* key);
QStringList requiredStrings(const Json& object, const char* key);
const Json& requiredArray(const Json& object, const char* key);
const Json& requiredObject(const Json& object, const char* key);

std::optional<QString> optionalString(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
std::optional<qint64> optionalInteger(const Json& object, const char* key);
std::optional<QDateTime> optionalDate(const Json& object, const char* key);
std::optional<QStringList> optionalStrings(const Json& object, const char* key);
// Null when missing or null; throws when present with another type.
const Json* optionalArray(const Json& object, const char* key);
const Json* optionalObject(const Json& object, const char* key);

QString toQString(const Json& stringValue);

// Parses bytes; throws DecodingError on malformed JSON and on nesting deeper than maximumNesting.
Json parse(const QByteArray& bytes);
QByteArray serialize(const Json& value);

}  // namespace veltrona::json
