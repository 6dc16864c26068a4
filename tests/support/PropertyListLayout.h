#pragma once

// Binary property lists laid out by hand, for files no writer would make: object indexes that
// name one object many times over, references to any index. Tests and benchmarks of the draft
// reader use them.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace veltrona::test {

// Big-endian, `size` bytes.
inline QByteArray bigEndian(std::uint64_t value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

// The smallest reference or offset size that holds `value`: 1, 2, 4 or 8 bytes.
inline int widthFor(std::uint64_t value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
}

// A marker with its length: in the marker's low half up to 14, else as a following integer.
inline QByteArray counted(std::uint8_t kind, std::uint64_t length)
{
    if (length < 15)
        return QByteArray(1, static_cast<char>((kind << 4) | length));
    const int size = widthFor(length);
    const int power = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
    return QByteArray(1, static_cast<char>((kind << 4) | 0xF)) + QByteArray(1, static_cast<char>(0x10 | power))
        + bigEndian(length, size);
}

// An array object naming the given indexes with references of `refSize` bytes.
inline QByteArray arrayObject(const QList<std::uint64_t>& indexes, int refSize)
{
    QByteArray bytes = counted(0xA, static_cast<std::uint64_t>(indexes.size()));
    bytes.reserve(bytes.size() + indexes.size() * refSize);
    for (const std::uint64_t index : indexes)
        bytes += bigEndian(index, refSize);
    return bytes;
}

// An array object of `count` references, all to one index.
inline QByteArray repeatedArrayObject(std::uint64_t index, std::uint64_t count, int refSize)
{
    return counted(0xA, count) + bigEndian(index, refSize).repeated(static_cast<qsizetype>(count));
}

inline QByteArray asciiTextObject(const QByteArray& text)
{
    return counted(0x5, static_cast<std::uint64_t>(text.size())) + text;
}

inline QByteArray smallIntegerObject(std::uint8_t value)
{
    return QByteArray("\x10", 1) + QByteArray(1, static_cast<char>(value));
}

// The whole file: header, `objects` one after the other, an offset table whose entry i points at
// objects[table[i]], and the trailer naming `top` as the root index.
inline QByteArray propertyListFile(const QList<QByteArray>& objects, const QList<int>& table, std::uint64_t top,
                                   int refSize)
{
    QByteArray file("bplist00");
    QList<std::uint64_t> starts;
    for (const QByteArray& object : objects) {
        starts.push_back(static_cast<std::uint64_t>(file.size()));
        file += object;
    }
    const auto tableStart = static_cast<std::uint64_t>(file.size());
    const int offsetSize = widthFor(tableStart);
    for (const int which : table)
        file += bigEndian(starts[which], offsetSize);
    file += QByteArray(6, '\0');
    file += static_cast<char>(offsetSize);
    file += static_cast<char>(refSize);
    file += bigEndian(static_cast<std::uint64_t>(table.size()), 8);
    file += bigEndian(top, 8);
    file += bigEndian(tableStart, 8);
    return file;
}

// `entries` table entries that all name one array of `width` references to one small integer,
// under a root array that names each of those entries once: the array is one object in the file
// but `entries` distinct indexes, and expands to entries × (width + 1) + 1 nodes.
inline QByteArray aliasedArrays(std::uint64_t entries, std::uint64_t width)
{
    const std::uint64_t count = entries + 2;  // the root, the entries, the integer
    const int refSize = widthFor(count);
    QList<std::uint64_t> named;
    named.reserve(static_cast<qsizetype>(entries));
    for (std::uint64_t i = 1; i <= entries; ++i)
        named.push_back(i);
    const QList<QByteArray> objects{arrayObject(named, refSize), repeatedArrayObject(entries + 1, width, refSize),
                                    smallIntegerObject(7)};
    QList<int> table{0};
    table.reserve(static_cast<qsizetype>(count));
    for (std::uint64_t i = 0; i < entries; ++i)
        table.push_back(1);
    table.push_back(2);
    return propertyListFile(objects, table, 0, refSize);
}

// A dictionary of `entries` entries whose keys are `entries` distinct indexes all naming one text
// of `keyLength` letters: one key for the reader to check, however many indexes name it.
inline QByteArray aliasedKeys(std::uint64_t entries, std::uint64_t keyLength)
{
    const std::uint64_t count = entries + 2;  // the dictionary, the key's indexes, the integer
    const int refSize = widthFor(count);
    QByteArray dictionary = counted(0xD, entries);
    for (std::uint64_t i = 1; i <= entries; ++i)
        dictionary += bigEndian(i, refSize);
    dictionary += bigEndian(entries + 1, refSize).repeated(static_cast<qsizetype>(entries));
    const QList<QByteArray> objects{dictionary, asciiTextObject(QByteArray(static_cast<qsizetype>(keyLength), 'k')),
                                    smallIntegerObject(7)};
    QList<int> table{0};
    for (std::uint64_t i = 0; i < entries; ++i)
        table.push_back(1);
    table.push_back(2);
    return propertyListFile(objects, table, 0, refSize);
}

}  // namespace veltrona::test
