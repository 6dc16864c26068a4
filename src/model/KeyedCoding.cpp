#include "model/KeyedCoding.h"

#include "platform/Errors.h"

#include <plist/plist.h>

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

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

// libplist 2.2 only makes string nodes from C strings, so text holding a NUL character would end
// there. Its writer does go by the node's length, though: the node is made with a stand-in of the
// same length and the real bytes are copied into the node's own buffer (which the string accessor
// hands out).
PlistNode stringNode(const std::string& text)
{
    if (text.find('\0') == std::string::npos)
        return PlistNode(plist_new_string(text.c_str()));
    std::string standIn = text;
    std::replace(standIn.begin(), standIn.end(), '\0', '\x01');
    PlistNode node(plist_new_string(standIn.c_str()));
    uint64_t length = 0;
    const char* buffer = plist_get_string_ptr(node.get(), &length);
    if (!buffer || length != text.size())
        throw std::runtime_error("property-list text not written");
    std::memcpy(const_cast<char*>(buffer), text.data(), text.size());
    return node;
}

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
    case Value::value_t::string:
        return stringNode(value.get_ref<const std::string&>());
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
            // libplist 2.2 takes dates as 32-bit seconds (1865 to 2069).
            if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max()))
                throw std::invalid_argument("a date beyond what a property list holds");
            return PlistNode(plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((seconds - whole) * 1e6))));
        }
        const auto& bytes = value.get_binary();
        return PlistNode(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    default:
        throw std::invalid_argument("no property-list form for this value");
    }
}

// ---------------------------------------------------------------------------------------------
// Reading
//
// The bytes are checked first, without recursion: a sound layout of the kinds of objects this
// program writes, keys that are text without NUL, nesting within json::maximumNesting and a
// bounded tree once expanded. Then the tree is read from them here rather than by libplist 2.2,
// whose reader ends text at its first NUL character (a reply's subject taken from a hostile letter
// can hold one), asserts on keys holding one, recurses once per level of nesting and copies a
// shared object once for every reference to it.

[[noreturn]] void malformed()
{
    throw DecodingError(QStringLiteral("malformed property list"));
}

// Far above any draft (a few hundred nodes, its attachments' bytes), far below what would hurt.
constexpr quint64 maximumExpandedNodes = quint64(1) << 18;
constexpr quint64 extraExpandedBytes = quint64(16) << 20;

class BinaryLayout {
public:
    explicit BinaryLayout(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(static_cast<quint64>(bytes.size()))
    {
        constexpr quint64 header = 8;
        constexpr quint64 trailer = 32;
        if (size_ < header + trailer)
            malformed();
        const uchar* end = data_ + size_ - trailer;
        offsetSize_ = end[6];
        refSize_ = end[7];
        count_ = number(end + 8, 8);
        top_ = number(end + 16, 8);
        table_ = number(end + 24, 8);
        const quint64 tableEnd = size_ - trailer;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || top_ >= count_
            || table_ < header || table_ > tableEnd || count_ > (tableEnd - table_) / offsetSize_)
            malformed();
    }

    // Walks everything reachable from the top object, depth first, without recursion. Objects are
    // told apart by where they start rather than by their index: any number of table entries may
    // name one object, which is still decoded and walked once. The size of the expanded tree is
    // added up as the walk goes and checked at every step, so a file that would expand beyond the
    // limits is refused as soon as it reaches them.
    void check(PropertyListWork* work) const
    {
        struct Seen {
            Object object;
            bool done = false;  // otherwise on the current path
            bool keyChecked = false;
            quint32 height = 0;
            quint64 nodes = 0;
            quint64 bytes = 0;
        };
        // Only what is reachable: the trailer's object count is the file's word, not a size to
        // allocate for. (Elements keep their place when the map grows.)
        std::unordered_map<quint64, Seen> seen;
        const quint64 byteLimit = 4 * size_ + extraExpandedBytes;

        struct Frame {
            Seen* entry;
            quint64 next = 0;  // the next reference to follow
            quint32 deepest = 0;
            quint64 nodes = 1;
            quint64 bytes = 0;
        };
        std::vector<Frame> path;
        auto enter = [&](quint64 at) -> Seen& {
            // Containers as deep as allowed, then a leaf.
            if (path.size() > static_cast<size_t>(json::maximumNesting))
                throw DecodingError(QStringLiteral("property list nested too deeply"));
            // Every distinct object appears at least once in the expanded tree.
            if (seen.size() >= maximumExpandedNodes)
                throw DecodingError(QStringLiteral("property list too large once expanded"));
            Seen& entry = seen.emplace(at, Seen{objectAt(at)}).first->second;
            if (work)
                ++work->objectsDecoded;
            path.push_back(Frame{&entry, 0, 0, 1, entry.object.payload});
            return entry;
        };
        // Both sums stay within their limits, so adding two of them cannot overflow.
        auto add = [byteLimit](Frame& frame, const Seen& child) {
            frame.deepest = std::max(frame.deepest, child.height);
            frame.nodes += child.nodes;
            frame.bytes += child.bytes;
            if (frame.nodes > maximumExpandedNodes || frame.bytes > byteLimit)
                throw DecodingError(QStringLiteral("property list too large once expanded"));
        };
        enter(offset(top_));
        while (!path.empty()) {
            Frame& frame = path.back();
            const Object& object = frame.entry->object;
            if (frame.next < object.references) {
                const bool key = object.kind == 0xD && frame.next < object.references / 2;
                const quint64 at = offset(reference(object, frame.next));
                ++frame.next;
                if (work)
                    ++work->referencesFollowed;
                const auto found = seen.find(at);
                if (found != seen.end() && !found->second.done)
                    malformed();  // a cycle
                // Entering a child grows the path, and `frame` with it may move.
                const bool known = found != seen.end();
                Seen& child = known ? found->second : enter(at);
                if (key && !child.keyChecked) {
                    checkKey(child.object);
                    child.keyChecked = true;
                }
                if (known)
                    add(frame, child);
                continue;
            }
            // Every child is done. Nesting counts containers only: a leaf has none.
            Seen& entry = *frame.entry;
            const quint32 nesting = object.isContainer() ? frame.deepest + 1 : 0;
            if (nesting > static_cast<quint32>(json::maximumNesting))
                throw DecodingError(QStringLiteral("property list nested too deeply"));
            entry.done = true;
            entry.height = nesting;
            entry.nodes = frame.nodes;
            entry.bytes = frame.bytes;
            path.pop_back();
            if (!path.empty())
                add(path.back(), entry);
        }
    }

    // The tree under the top object; only after check().
    Value read() const { return value(top_, 0); }

private:
    struct Object {
        uchar kind = 0;          // the high half of the marker byte
        quint64 start = 0;       // where its bytes or references begin
        quint64 length = 0;      // characters, bytes or entries
        quint64 payload = 0;     // bytes of its own
        quint64 references = 0;  // other objects it names (a dictionary: its keys, then its values)

        bool isContainer() const { return kind == 0xA || kind == 0xD; }
    };

    static quint64 number(const uchar* at, unsigned size)
    {
        quint64 value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    // Where the object of an index starts.
    quint64 offset(quint64 index) const
    {
        const quint64 at = number(data_ + table_ + index * offsetSize_, offsetSize_);
        if (at < 8 || at >= table_)
            malformed();
        return at;
    }

    Object object(quint64 index) const { return objectAt(offset(index)); }

    Object objectAt(quint64 at) const
    {
        Object result;
        const uchar marker = data_[at];
        result.kind = marker >> 4;
        const uchar info = marker & 0xF;
        quint64 position = at + 1;
        // Lengths of 15 and more follow as an integer object.
        result.length = info;
        const bool counted = result.kind == 0x4 || result.kind == 0x5 || result.kind == 0x6 || result.kind == 0xA || result.kind == 0xD;
        if (counted && info == 0xF) {
            if (position >= table_)
                malformed();
            const uchar lengthMarker = data_[position++];
            if ((lengthMarker >> 4) != 0x1 || (lengthMarker & 0xF) > 3)
                malformed();
            const unsigned size = 1u << (lengthMarker & 0xF);
            if (size > table_ - position)
                malformed();
            result.length = number(data_ + position, size);
            position += size;
        }
        result.start = position;
        const quint64 room = table_ - position;
        switch (result.kind) {
        case 0x0:  // false, true
            if (info != 0x8 && info != 0x9)
                malformed();
            break;
        case 0x1:  // integers of 1 to 16 bytes
            if (info > 4 || (quint64(1) << info) > room)
                malformed();
            result.payload = quint64(1) << info;
            break;
        case 0x2:  // reals of 4 or 8 bytes
            if ((info != 2 && info != 3) || (quint64(1) << info) > room)
                malformed();
            result.payload = quint64(1) << info;
            break;
        case 0x3:  // dates: a double of seconds, which libplist converts to 32 bits unchecked
            if (info != 3 || 8 > room || !(std::fabs(std::bit_cast<double>(number(data_ + position, 8))) < 2147483648.0))
                malformed();
            result.payload = 8;
            break;
        case 0x4:  // data
        case 0x5:  // ASCII text
            if (result.length > room)
                malformed();
            result.payload = result.length;
            break;
        case 0x6:  // UTF-16 text
            if (result.length > room / 2)
                malformed();
            result.payload = 2 * result.length;
            break;
        case 0xA:  // arrays
            if (result.length > room / refSize_)
                malformed();
            result.references = result.length;
            break;
        case 0xD:  // dictionaries
            if (result.length > room / refSize_ / 2)
                malformed();
            result.references = 2 * result.length;
            break;
        default:  // kinds this program never writes (UIDs, sets, ...)
            malformed();
        }
        return result;
    }

    quint64 reference(const Object& container, quint64 i) const
    {
        const quint64 index = number(data_ + container.start + i * refSize_, refSize_);
        if (index >= count_)
            malformed();
        return index;
    }

    void checkKey(const Object& key) const
    {
        if (key.kind != 0x5 && key.kind != 0x6)
            malformed();
        const uchar* text = data_ + key.start;
        if (key.kind == 0x5) {
            if (std::memchr(text, 0, key.payload))
                throw DecodingError(QStringLiteral("property-list key with a NUL character"));
            return;
        }
        for (quint64 i = 0; i < key.payload; i += 2)
            if (text[i] == 0 && text[i + 1] == 0)
                throw DecodingError(QStringLiteral("property-list key with a NUL character"));
    }

    // `depth` counts the dictionaries and arrays around the object, as JSON nesting does; check()
    // has bounded it.
    Value value(quint64 index, int depth) const
    {
        const Object node = object(index);
        if (node.isContainer() && depth >= json::maximumNesting)
            throw DecodingError(QStringLiteral("property list nested too deeply"));
        const uchar* at = data_ + node.start;
        switch (node.kind) {
        case 0x0:
            return Value((data_[node.start - 1] & 0xF) == 0x9);
        case 0x1:
            // Integers are written as 64-bit patterns; the reader gives the sign back.
            if (node.payload > 8)
                throw DecodingError(QStringLiteral("property-list integer beyond 64 bits"));
            return Value(static_cast<std::int64_t>(number(at, static_cast<unsigned>(node.payload))));
        case 0x2:
            if (node.payload == 4)
                return Value(static_cast<double>(std::bit_cast<float>(static_cast<quint32>(number(at, 4)))));
            return Value(std::bit_cast<double>(number(at, 8)));
        case 0x3:
            return dateNode(std::bit_cast<double>(number(at, 8)));
        case 0x4:
            return Value::binary(Value::binary_t::container_type(at, at + node.payload));
        case 0x5:
        case 0x6:
            return Value(text(node));
        case 0xA: {
            Value list = Value::array();
            for (quint64 i = 0; i < node.references; ++i)
                list.push_back(value(reference(node, i), depth + 1));
            return list;
        }
        case 0xD: {
            Value object = Value::object();
            const quint64 count = node.references / 2;
            for (quint64 i = 0; i < count; ++i) {
                const Object key = this->object(reference(node, i));
                if (key.kind != 0x5 && key.kind != 0x6)
                    malformed();
                object[text(key)] = value(reference(node, count + i), depth + 1);
            }
            return object;
        }
        default:
            malformed();
        }
    }

    // Text as UTF-8, whole: a NUL character is a character like any other.
    std::string text(const Object& node) const
    {
        const uchar* at = data_ + node.start;
        if (node.kind == 0x5)
            return std::string(reinterpret_cast<const char*>(at), static_cast<size_t>(node.payload));
        std::u16string units(static_cast<size_t>(node.length), u'\0');
        for (quint64 i = 0; i < node.length; ++i)
            units[i] = static_cast<char16_t>((at[2 * i] << 8) | at[2 * i + 1]);
        return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
    }

    const uchar* data_;
    quint64 size_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    quint64 count_ = 0;
    quint64 top_ = 0;
    quint64 table_ = 0;
};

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

Value fromPropertyList(const QByteArray& bytes, PropertyListWork* work)
{
    static constexpr char magic[] = "bplist00";
    if (!bytes.startsWith(magic) || bytes.size() > std::numeric_limits<uint32_t>::max())
        throw DecodingError(QStringLiteral("not a binary property list"));
    const BinaryLayout layout(bytes);
    layout.check(work);
    return layout.read();
}

}  // namespace veltrona::keyed
