/*
 * Converts between Qt values and JSON trees, and between trees and bytes. Optional readers look a
 * key up with present(), required ones with required(), which builds on it; for scalars and string
 * lists both then use the same converter, so they refuse the same values. A wrong type under a key
 * leaves as a DecodingError that names the key. Bytes come in through parse(), which bounds the
 * nesting while the tree is being built, and go out through serialize().
 */
#include "model/JsonCoding.h"

#include "platform/Errors.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace veltrona::json {

double referenceSeconds(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - referenceEpochOffset;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    // Rounding, not cutting, restores the millisecond that an inexact fraction may fall just short
    // of: 0.25 gives 978307200250.
    const double msecs = std::round((seconds + referenceEpochOffset) * 1000.0);
    // Compared before converting: a double beyond the integer range has no integer value.
    if (!std::isfinite(msecs) || std::fabs(msecs) > 8.0e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), QTimeZone::utc());
}

QDateTime fromReferenceSeconds(double seconds)
{
    return dateFromReferenceSeconds(seconds).value_or(QDateTime());
}

double referenceNow()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceEpochOffset;
}

Json number(double value)
{
    // 5.0 becomes the integer 5, while 5.5 stays a double. Below 9.0e15, just under 2^53, a double
    // holds every whole number exactly and the cast fits 64 bits. Infinities and NaN stay doubles,
    // which the library writes as null.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

Json date(const QDateTime& value)
{
    return number(referenceSeconds(value));
}

Json string(const QString& value)
{
    return Json(value.toStdString());
}

Json strings(const QStringList& values)
{
    Json array = Json::array();
    for (const auto& value : values)
        array.push_back(value.toStdString());
    return array;
}

namespace {
[[noreturn]] void fail(const char* key, const char* what)
{
    throw DecodingError(QStringLiteral("%1: %2").arg(QString::fromUtf8(key), QString::fromUtf8(what)));
}

const Json* present(const Json& object, const char* key)
{
    if (!object.is_object())
        throw DecodingError(QStringLiteral("not an object"));
    auto it = object.find(key);
    // The pointer handed back points into `object` and must not outlive it; ordered_json keeps its
    // members in a vector, so adding a key can invalidate it too.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key)
{
    const Json* value = present(object, key);
    if (!value)
        fail(key, "missing");
    return *value;
}

QString stringValue(const Json& value, const char* key)
{
    if (!value.is_string())
        fail(key, "not a string");
    return toQString(value);
}

bool boolValue(const Json& value, const char* key)
{
    if (!value.is_boolean())
        fail(key, "not a Boolean");
    return value.get<bool>();
}

double numberValue(const Json& value, const char* key)
{
    if (!value.is_number())
        fail(key, "not a number");
    return value.get<double>();
}

qint64 integerValue(const Json& value, const char* key)
{
    if (value.is_number_integer()) {
        // The library also counts unsigned values as integers. 9223372036854775807 passes; one
        // more would turn negative in a qint64, so it is refused.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail(key, "integer out of range");
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Whole numbers written as floats, such as 3.0 or 1e3, are accepted; 3.5 falls through to
        // the failure. The range is tested before the cast, which is undefined for a double too
        // large.
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
    }
    fail(key, "not an integer");
}

QDateTime dateValue(double seconds, const char* key)
{
    if (auto date = dateFromReferenceSeconds(seconds))
        return *date;
    fail(key, "date out of range");
}

QStringList stringsValue(const Json& value, const char* key)
{
    if (!value.is_array())
        fail(key, "not an array");
    QStringList result;
    result.reserve(static_cast<qsizetype>(value.size()));
    // A null element is not a string and fails the whole list, unlike a null directly under an
    // optional key.
    for (const auto& element : value)
        result.push_back(stringValue(element, key));
    return result;
}
}  // namespace

QString toQString(const Json& stringValue)
{
    // On anything but a string get_ref() throws the library's own type error, not a DecodingError,
    // which is why stringValue() checks first. Passing the size keeps text that follows a NUL
    // character.
    const auto& text = stringValue.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const Json& requireObject(const Json& value)
{
    if (!value.is_object())
        throw DecodingError(QStringLiteral("not an object"));
    return value;
}

const Json& requireArray(const Json& value)
{
    if (!value.is_array())
        throw DecodingError(QStringLiteral("not an array"));
    return value;
}

QString requiredString(const Json& object, const char* key) { return stringValue(required(object, key), key); }
bool requiredBool(const Json& object, const char* key) { return boolValue(required(object, key), key); }
double requiredNumber(const Json& object, const char* key) { return numberValue(required(object, key), key); }
qint64 requiredInteger(const Json& object, const char* key) { return integerValue(required(object, key), key); }
QDateTime requiredDate(const Json& object, const char* key) { return dateValue(requiredNumber(object, key), key); }
QStringList requiredStrings(const Json& object, const char* key) { return stringsValue(required(object, key), key); }

const Json& requiredArray(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_array())
        fail(key, "not an array");
    return value;
}

const Json& requiredObject(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_object())
        fail(key, "not an object");
    return value;
}

std::optional<QString> optionalString(const Json& object, const char* key)
{
    if (const Json* value = present(object, key))
        return stringValue(*value, key);
    return std::nullopt;
}

std::optional<bool> optionalBool(const Json& object, const char* key)
{
    if (const Json* value = present(object, key))
        return boolValue(*value, key);
    return std::nullopt;
}

std::optional<double> optionalNumber(const Json& object, const char* key)
{
    if (const Json* value = present(object, key))
        return numberValue(*value, key);
    return std::nullopt;
}

std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    if (const Json* value = present(object, key))
        return integerValue(*value, key);
    return std::nullopt;
}

std::optional<QDateTime> optionalDate(const Json& object, const char* key)
{
    if (auto seconds = optionalNumber(object, key))
        return dateValue(*seconds, key);
    return std::nullopt;
}

std::optional<QStringList> optionalStrings(const Json& object, const char* key)
{
    if (const Json* value = present(object, key))
        return stringsValue(*value, key);
    return std::nullopt;
}

const Json* optionalArray(const Json& object, const char* key)
{
    const Json* value = present(object, key);
    if (value && !value->is_array())
        fail(key, "not an array");
    return value;
}

const Json* optionalObject(const Json& object, const char* key)
{
    const Json* value = present(object, key);
    if (value && !value->is_object())
        fail(key, "not an object");
    return value;
}

namespace {
// The library's own tree builder, stopped at the first array or object nested too deeply. Its
// parser keeps no recursion of its own, so this one count bounds every later walk.
class BoundedTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    // `false` turns the base builder's exceptions off: it records an error instead, and parse()
    // reports it after asking is_errored().
    explicit BoundedTreeBuilder(Json& root) : json_sax_dom_parser(root, false) {}

    // sax_parse() is a template over the handler's type, so these hide the base's methods without
    // being virtual. enter() comes first: a container nested too deeply is refused before the base
    // adds it to the tree.
    bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
    bool end_object() { return leave() && json_sax_dom_parser::end_object(); }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_array() { return leave() && json_sax_dom_parser::end_array(); }

    bool tooDeep = false;

private:
    bool enter()
    {
        // The container being opened is counted too: the 512th level passes, the 513th sets the
        // flag and the false result stops the parser.
        tooDeep = ++depth_ > maximumNesting;
        return !tooDeep;
    }
    bool leave()
    {
        --depth_;
        return true;
    }
    int depth_ = 0;
};
}  // namespace

Json parse(const QByteArray& bytes)
{
    Json result;
    BoundedTreeBuilder builder(result);
    const bool parsed = Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &builder);
    // Asked first, because a refused container also makes sax_parse() return false and would
    // otherwise be reported as malformed.
    if (builder.tooDeep)
        throw DecodingError(QStringLiteral("JSON nested too deeply"));
    if (!parsed || builder.is_errored())
        throw DecodingError(QStringLiteral("malformed JSON"));
    return result;
}

QByteArray serialize(const Json& value)
{
    // Compact, on one line, with non-ASCII characters left as UTF-8. Invalid UTF-8 in a string is
    // written as the replacement character; the library's default handler would throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace veltrona::json
