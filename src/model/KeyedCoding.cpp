#include "model/KeyedCoding.h"

#include "platform/Errors.h"

#include <plist/plist++.h>

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace veltrona::keyed {

namespace {

[[noreturn]] void fail(const char* key, const char* what)
{
    throw DecodingError(QStringLiteral("%1: %2").arg(QString::fromUtf8(key), QString::fromUtf8(what)));
}

const Value* present(const Value& object, const char* key)
{
    json::requireObject(object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

Value dateNode(double seconds)
{
    const quint64 bits = qToBigEndian(std::bit_cast<quint64>(seconds));
    Value::binary_t::container_type bytes(sizeof bits);
    std::memcpy(bytes.data(), &bits, sizeof bits);
    return Value::binary(std::move(bytes), dateSubtype);
}

double dateSeconds(const Value& node)
{
    const auto& bytes = node.get_binary();
    if (bytes.size() != sizeof(quint64))
        throw DecodingError(QStringLiteral("malformed date"));
    quint64 bits = 0;
    std::memcpy(&bits, bytes.data(), sizeof bits);
    return std::bit_cast<double>(qFromBigEndian(bits));
}

QByteArray bytesOf(const Value& node)
{
    const auto& bytes = node.get_binary();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Writing: containers are put into their parent empty and filled in place, so libplist never
// copies a filled array (its array copy leaks every element).
void fill(PList::Dictionary& dictionary, const Value& object);
void fill(PList::Array& array, const Value& list);

std::unique_ptr<PList::Node> scalarNode(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::string:
        return std::make_unique<PList::String>(value.get_ref<const std::string&>());
    case Value::value_t::boolean:
        return std::make_unique<PList::Boolean>(value.get<bool>());
    case Value::value_t::number_integer:
        // libplist keeps integers as 64-bit patterns; the reader gives the sign back.
        return std::make_unique<PList::Integer>(static_cast<uint64_t>(value.get<std::int64_t>()));
    case Value::value_t::number_unsigned:
        return std::make_unique<PList::Integer>(value.get<std::uint64_t>());
    case Value::value_t::number_float:
        return std::make_unique<PList::Real>(value.get<double>());
    case Value::value_t::binary: {
        if (isDate(value)) {
            const double seconds = dateSeconds(value);
            const double whole = std::floor(seconds);
            timeval time{};
            time.tv_sec = static_cast<time_t>(whole);
            time.tv_usec = static_cast<suseconds_t>(std::lround((seconds - whole) * 1e6));
            return std::make_unique<PList::Date>(time);
        }
        const auto& bytes = value.get_binary();
        return std::make_unique<PList::Data>(std::vector<char>(bytes.begin(), bytes.end()));
    }
    default:
        throw std::invalid_argument("no property-list form for this value");
    }
}

void fill(PList::Dictionary& dictionary, const Value& object)
{
    for (const auto& [key, value] : object.items()) {
        if (value.is_null())
            continue;
        if (value.is_object()) {
            dictionary.Set(key, PList::Dictionary());
            fill(*static_cast<PList::Dictionary*>(dictionary[key]), value);
        } else if (value.is_array()) {
            dictionary.Set(key, PList::Array());
            fill(*static_cast<PList::Array*>(dictionary[key]), value);
        } else {
            dictionary.Set(key, scalarNode(value).get());
        }
    }
}

void fill(PList::Array& array, const Value& list)
{
    for (const auto& value : list) {
        if (value.is_object()) {
            PList::Dictionary empty;
            array.Append(&empty);
            fill(*static_cast<PList::Dictionary*>(array[array.GetSize() - 1]), value);
        } else if (value.is_array()) {
            PList::Array empty;
            array.Append(&empty);
            fill(*static_cast<PList::Array*>(array[array.GetSize() - 1]), value);
        } else {
            array.Append(scalarNode(value).get());
        }
    }
}

Value fromNode(PList::Node* node)
{
    switch (node->GetType()) {
    case PLIST_DICT: {
        auto* dictionary = static_cast<PList::Dictionary*>(node);
        Value object = Value::object();
        for (auto it = dictionary->Begin(); it != dictionary->End(); ++it)
            object[it->first] = fromNode(it->second);
        return object;
    }
    case PLIST_ARRAY: {
        auto* array = static_cast<PList::Array*>(node);
        Value list = Value::array();
        for (uint32_t i = 0; i < array->GetSize(); ++i)
            list.push_back(fromNode((*array)[i]));
        return list;
    }
    case PLIST_STRING:
        return Value(static_cast<PList::String*>(node)->GetValue());
    case PLIST_BOOLEAN:
        return Value(static_cast<PList::Boolean*>(node)->GetValue());
    case PLIST_UINT:
        return Value(static_cast<std::int64_t>(static_cast<PList::Integer*>(node)->GetValue()));
    case PLIST_REAL:
        return Value(static_cast<PList::Real*>(node)->GetValue());
    case PLIST_DATA: {
        const std::vector<char> bytes = static_cast<PList::Data*>(node)->GetValue();
        return Value::binary(Value::binary_t::container_type(bytes.begin(), bytes.end()));
    }
    case PLIST_DATE: {
        const timeval time = static_cast<PList::Date*>(node)->GetValue();
        return dateNode(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6);
    }
    default:
        throw DecodingError(QStringLiteral("unexpected property-list node"));
    }
}

}  // namespace

Value data(const QByteArray& bytes)
{
    return Value::binary(Value::binary_t::container_type(bytes.begin(), bytes.end()));
}

Value date(const QDateTime& value)
{
    return dateNode(json::referenceSeconds(value));
}

Value uuid(const QUuid& value)
{
    return Value(value.toString(QUuid::WithoutBraces).toUpper().toStdString());
}

bool isData(const Value& value)
{
    return value.is_binary() && !value.get_binary().has_subtype();
}

bool isDate(const Value& value)
{
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == dateSubtype;
}

QByteArray requiredData(const Value& object, const char* key)
{
    const Value* value = present(object, key);
    if (!value)
        fail(key, "missing");
    if (isData(*value))
        return bytesOf(*value);
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return std::move(decoded.decoded);
    }
    fail(key, "not data");
}

std::optional<QDateTime> optionalDate(const Value& object, const char* key)
{
    const Value* value = present(object, key);
    if (!value)
        return std::nullopt;
    if (isDate(*value))
        return json::fromReferenceSeconds(dateSeconds(*value));
    return json::optionalDate(object, key);
}

QDateTime requiredDate(const Value& object, const char* key)
{
    if (auto value = optionalDate(object, key))
        return *value;
    fail(key, "missing");
}

std::optional<QUuid> uuidFromText(QStringView text)
{
    // Only the plain 8-4-4-4-12 form; QUuid alone would also take braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QUuid requiredUUID(const Value& object, const char* key)
{
    const QString text = json::requiredString(object, key);
    if (auto value = uuidFromText(text))
        return *value;
    fail(key, "not a UUID");
}

Value toJson(const Value& value)
{
    if (value.is_object()) {
        Value object = Value::object();
        for (const auto& [key, member] : value.items())
            object[key] = toJson(member);
        return object;
    }
    if (value.is_array()) {
        Value list = Value::array();
        for (const auto& member : value)
            list.push_back(toJson(member));
        return list;
    }
    if (isDate(value))
        return json::number(dateSeconds(value));
    if (value.is_binary())
        return Value(bytesOf(value).toBase64().toStdString());
    return value;
}

QByteArray toPropertyList(const Value& root)
{
    std::vector<char> bytes;
    if (root.is_object()) {
        PList::Dictionary dictionary;
        fill(dictionary, root);
        bytes = dictionary.ToBin();
    } else if (root.is_array()) {
        PList::Array array;
        fill(array, root);
        bytes = array.ToBin();
    } else {
        throw std::invalid_argument("a property list holds an object or an array");
    }
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

Value fromPropertyList(const QByteArray& bytes)
{
    static constexpr char magic[] = "bplist00";
    if (!bytes.startsWith(magic))
        throw DecodingError(QStringLiteral("not a binary property list"));
    std::unique_ptr<PList::Structure> root(PList::Structure::FromBin(std::vector<char>(bytes.begin(), bytes.end())));
    if (!root)
        throw DecodingError(QStringLiteral("malformed property list"));
    return fromNode(root.get());
}

}  // namespace veltrona::keyed
