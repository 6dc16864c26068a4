// Zip archives that are programs, told by the entries they hold rather than by their name.
#include "model/CodeArchive.h"

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

void put(QByteArray& into, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        into.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

struct Entry {
    QByteArray name;
    QByteArray data = "x";
};

// A stored (uncompressed) zip as archivers write it: local headers with their data, then the
// central directory and its end record. `prefix` goes before the archive, as a program that
// carries its own archive has; `localHeaders` false leaves only the directory naming entries.
QByteArray zip(const QList<Entry>& entries, const QByteArray& prefix = {}, bool localHeaders = true)
{
    QByteArray archive;
    QByteArray directory;
    for (const Entry& entry : entries) {
        const qsizetype offset = archive.size();
        if (localHeaders) {
            put(archive, 0x04034b50, 4);
            put(archive, 20, 2);  // version
            put(archive, 0, 2);   // flags
            put(archive, 0, 2);   // stored
            put(archive, 0, 4);   // time, date
            put(archive, 0, 4);   // crc (not checked here)
            put(archive, entry.data.size(), 4);
            put(archive, entry.data.size(), 4);
            put(archive, entry.name.size(), 2);
            put(archive, 0, 2);
            archive += entry.name + entry.data;
        } else {
            archive += entry.data;
        }
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, 0, 4);
        put(directory, entry.data.size(), 4);
        put(directory, entry.data.size(), 4);
        put(directory, entry.name.size(), 2);
        put(directory, 0, 2);  // extra
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory += entry.name;
    }
    QByteArray end;
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    put(end, entries.size(), 2);
    put(end, entries.size(), 2);
    put(end, directory.size(), 4);
    put(end, archive.size(), 4);
    put(end, 0, 2);
    return prefix + archive + directory + end;
}

}  // namespace

TEST(CodeArchive, ProgramsAreToldByTheirEntries)
{
    const QByteArray stub = QByteArray(300, '\x90');
    struct Case {
        const char* what;
        QByteArray content;
        bool code;
    } cases[] = {
        {"a jar as the jar tool writes it", zip({{"META-INF/"}, {"META-INF/MANIFEST.MF"}, {"App.class"}}), true},
        {"the manifest after other entries", zip({{"lisez-moi.txt"}, {"photos/un.jpg"}, {"META-INF/MANIFEST.MF"}}), true},
        {"the manifest named in another case", zip({{"notes.txt"}, {"meta-inf/manifest.mf"}}), true},
        {"a first entry in META-INF", zip({{"META-INF/signature.SF"}, {"App.class"}}), true},
        {"the manifest only in the directory", zip({{"notes.txt"}, {"META-INF/MANIFEST.MF"}}, {}, false), true},
        {"a jar behind a program's start", zip({{"notes.txt"}, {"META-INF/MANIFEST.MF"}}, stub), true},
        {"an Android package", zip({{"AndroidManifest.xml"}, {"classes.dex"}}), true},
        {"a Windows app package", zip({{"AppxManifest.xml"}, {"App.exe"}}), true},
        {"a Windows app bundle", zip({{"AppxMetadata/AppxBundleManifest.xml"}}), true},
        // Documents whose folder of the same name is no program.
        {"an OpenDocument text", zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml"},
                                      {"META-INF/manifest.xml"}}), false},
        {"an EPUB book", zip({{"mimetype", "application/epub+zip"}, {"META-INF/container.xml"}}), false},
        {"an archive of photos", zip({{"photos/un.jpg"}, {"photos/deux.jpg"}}), false},
        {"a manifest in a subfolder", zip({{"sources/META-INF/MANIFEST.MF"}}), false},
        {"the name only in the data", zip({{"notes.txt", "META-INF/MANIFEST.MF"}}), false},
        {"no archive", QByteArray("META-INF/MANIFEST.MF AndroidManifest.xml"), false},
        {"a cut header", QByteArray("PK\x03\x04\x14\x00", 6), false},
        {"nothing", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodeArchive::isCodeArchive(c.content), c.code);
    }
}

// A directory that claims more than the file holds ends the walk without reading past the end.
TEST(CodeArchive, DamagedArchivesAreReadWithinTheirBytes)
{
    QByteArray content = zip({{"notes.txt"}, {"META-INF/MANIFEST.MF"}});
    const QByteArray whole = content;
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const QStringList names = CodeArchive::entryNames(QByteArrayView(whole).first(size));
        EXPECT_LE(names.size(), 4);
    }
    content[content.size() - 12] = '\xff';  // entries in the directory
    EXPECT_TRUE(CodeArchive::entryNames(content).contains(QStringLiteral("notes.txt")));
}
