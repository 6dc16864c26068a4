#include "model/CodeArchive.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace veltrona {

namespace {

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr qsizetype endOfDirectorySize = 22;
constexpr qsizetype maximumCommentSize = 0xffff;
// Far more entries than any mail attachment holds; only keeps a crafted archive from taking time.
constexpr int maximumEntries = 65536;

std::optional<std::uint32_t> read(QByteArrayView content, qsizetype offset, int width)
{
    if (offset < 0 || width > content.size() || offset > content.size() - width)
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(content[offset + i]);
    return value;
}

std::optional<QString> name(QByteArrayView content, qsizetype offset, qsizetype length)
{
    if (offset < 0 || length > content.size() || offset > content.size() - length)
        return std::nullopt;
    // Names are bytes to Java and to zip readers; Latin-1 keeps every byte comparable.
    return QString::fromLatin1(content.sliced(offset, length));
}

void addLocalNames(QByteArrayView content, QStringList& names)
{
    qsizetype offset = 0;
    while (names.size() < maximumEntries && read(content, offset, 4) == localHeaderSignature) {
        const auto flags = read(content, offset + 6, 2);
        const auto compressed = read(content, offset + 18, 4);
        const auto nameLength = read(content, offset + 26, 2);
        const auto extraLength = read(content, offset + 28, 2);
        if (!flags || !compressed || !nameLength || !extraLength)
            return;
        const std::optional<QString> entry = name(content, offset + 30, *nameLength);
        if (!entry)
            return;
        names.append(*entry);
        // With a data descriptor the size follows the data: the next header cannot be found
        // from here, and the central directory says the rest.
        if ((*flags & 0x8) != 0 && *compressed == 0)
            return;
        offset += 30 + qsizetype(*nameLength) + qsizetype(*extraLength) + qsizetype(*compressed);
    }
}

void addCentralNames(QByteArrayView content, QStringList& names)
{
    const qsizetype last = content.size() - endOfDirectorySize;
    const qsizetype first = std::max<qsizetype>(0, last - maximumCommentSize);
    for (qsizetype end = last; end >= first; --end) {
        if (read(content, end, 4) != endOfDirectorySignature)
            continue;
        const auto count = read(content, end + 10, 2);
        const auto size = read(content, end + 12, 4);
        if (!count || !size || qsizetype(*size) > end)
            continue;
        // The directory lies just before its end record, whatever comes before the archive (a
        // program's own start, for one that runs itself).
        qsizetype offset = end - qsizetype(*size);
        for (std::uint32_t i = 0; i < *count && names.size() < maximumEntries; ++i) {
            if (read(content, offset, 4) != centralHeaderSignature)
                break;
            const auto nameLength = read(content, offset + 28, 2);
            const auto extraLength = read(content, offset + 30, 2);
            const auto commentLength = read(content, offset + 32, 2);
            if (!nameLength || !extraLength || !commentLength)
                break;
            const std::optional<QString> entry = name(content, offset + 46, *nameLength);
            if (!entry)
                break;
            names.append(*entry);
            offset += 46 + qsizetype(*nameLength) + qsizetype(*extraLength) + qsizetype(*commentLength);
        }
        return;
    }
}

}  // namespace

QStringList CodeArchive::entryNames(QByteArrayView content)
{
    QStringList names;
    addLocalNames(content, names);
    addCentralNames(content, names);
    return names;
}

bool CodeArchive::isCodeArchive(QByteArrayView content)
{
    const QStringList names = entryNames(content);
    if (names.isEmpty())
        return false;
    // Java reads its own folder's names whatever their case.
    const auto startsWithMetaInf = [](const QString& entry) {
        return entry.startsWith(QLatin1String("META-INF/"), Qt::CaseInsensitive);
    };
    if (startsWithMetaInf(names.first()))
        return true;
    return std::any_of(names.begin(), names.end(), [](const QString& entry) {
        return entry.compare(QLatin1String("META-INF/MANIFEST.MF"), Qt::CaseInsensitive) == 0
               || entry == QLatin1String("AndroidManifest.xml") || entry == QLatin1String("AppxManifest.xml")
               || entry == QLatin1String("AppxMetadata/AppxBundleManifest.xml");
    });
}

}  // namespace veltrona
