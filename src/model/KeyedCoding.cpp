#include "model/KeyedCoding.h"

#include "platform/Errors.h"

#include <plist/plist.h>

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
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

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

PlistNode toNode(const Value& value);

PlistNode containerNode(const Value& value)
{
    if (value.is_object()) {
        PlistNode dictionary(plist_new_dict());
        for (const auto& [key, member] : value.items()) {
            if (member.is_null())
                continue;  // an absent optional
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(member).release());
        }
        return dictionary;
    }
    PlistNode array(plist_new_array());
    for (const auto& member : value) {
        if (member.is_null())
            throw std::invalid_argument("a property-list array cannot hold null");
        plist_array_append_item(array.get(), toNode(member).release());
    }
    return array;
}

PlistNode toNode(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::object:
    case Value::value_t::array:
        return containerNode(value);
    case Value::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        return PlistNode(plist_new_string(text.c_str()));
    }
    case Value::value_t::boolean:
        return PlistNode(plist_new_bool(value.get<bool>() ? 1 : 0));
    case Value::value_t::number_integer:
        // libplist keeps integers as 64-bit patterns; the reader gives the sign back.
        return PlistNode(plist_new_uint(static_cast<uint64_t>(value.get<std::int64_t>())));
    case Value::value_t::number_unsigned:
        return PlistNode(plist_new_uint(value.get<std::uint64_t>()));
    case Value::value_t::number_float:
        return PlistNode(plist_new_real(value.get<double>()));
    case Value::value_t::binary: {
        if (isDate(value)) {
            const double seconds = dateSeconds(value);
            const double whole = std::floor(seconds);
            return PlistNode(plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((seconds - whole) * 1e6))));
        }
        const auto& bytes = value.get_binary();
        return PlistNode(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    default:
        throw std::invalid_argument("no property-list form for this value");
    }
}

Value fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        Value object = Value::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t member = nullptr;
            plist_dict_next_item(node, iterator, &key, &member);
            if (!key || !member) {
                std::free(key);
                break;
            }
            const std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
            object[std::string(key)] = fromNode(member);
        }
        return object;
    }
    case PLIST_ARRAY: {
        Value list = Value::array();
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            list.push_back(fromNode(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return Value(std::string(text ? text : "", text ? static_cast<size_t>(length) : 0));
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return Value::binary(Value::binary_t::container_type(bytes, bytes + length));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return dateNode(static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6);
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
    if (!root.is_object() && !root.is_array())
        throw std::invalid_argument("a property list holds an object or an array");
    const PlistNode node = containerNode(root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    if (!bytes)
        throw std::runtime_error("property list not written");
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return result;
}

Value fromPropertyList(const QByteArray& bytes)
{
    static constexpr char magic[] = "bplist00";
    if (!bytes.startsWith(magic) || bytes.size() > std::numeric_limits<uint32_t>::max())
        throw DecodingError(QStringLiteral("not a binary property list"));
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        throw DecodingError(QStringLiteral("malformed property list"));
    const PlistNode owned(root);
    return fromNode(root);
}

}  // namespace veltrona::keyed
