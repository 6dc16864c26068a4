/*
 * Loads real files from a temporary folder through the asynchronous load() and checks the outcome
 * as a whole: either every file arrives, in the order asked for, or the load ends in an exception.
 * That covers the size budget, paths that cannot be read as files, and cancellation. The remaining
 * tests build attachments directly, without touching the disk, to check the media type and the
 * filename parameter that a name leads to.
 */
#include "model/MailSendError.h"
#include "model/OutgoingAttachment.h"
#include "support/Async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// The folder and its files are deleted when this object goes, so it has to outlive the loads that
// read from it.
struct Folder {
    QTemporaryDir dir;

    // Writes size copies of fill and returns the file's URL. The file is closed on return, so its
    // bytes are on hand before a load begins.
    QUrl file(const QString& name, qint64 size, char fill = 'x') const
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(static_cast<qsizetype>(size), fill));
        return QUrl::fromLocalFile(f.fileName());
    }
    // Creates nothing, which makes it fit for absent names, folders and links made by other means.
    QUrl path(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
};

// The error raised by the load comes out of waitFor(), so the wait belongs inside the try block.
// uncertain() is returned only after a failure has been recorded.
MailSendError loadError(const QList<QUrl>& urls, qint64 existing)
{
    try {
        test::waitFor(OutgoingAttachment::load(urls, existing));
    } catch (const MailSendError& error) {
        return error;
    }
    ADD_FAILURE() << "no MailSendError thrown";
    return MailSendError::uncertain();
}

}  // namespace

TEST(OutgoingAttachment, LoadsFilesInOrder)
{
    Folder folder;
    const QUrl a = folder.file("a.txt", 3, 'a');
    // Two full chunks and 5 bytes over: the reader must join several reads and also keep the short
    // last one.
    const QUrl b = folder.file("b.bin", 2 * OutgoingAttachment::chunkSize + 5, 'b');
    const QList<OutgoingAttachment> loaded = test::waitFor(OutgoingAttachment::load({a, b}, 0));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].filename, "a.txt");
    EXPECT_EQ(loaded[0].data, "aaa");
    EXPECT_EQ(loaded[1].filename, "b.bin");
    EXPECT_EQ(loaded[1].data, QByteArray(2 * OutgoingAttachment::chunkSize + 5, 'b'));
    EXPECT_NE(loaded[0].id, loaded[1].id);
    EXPECT_TRUE(test::waitFor(OutgoingAttachment::load({}, 0)).isEmpty());
}

TEST(OutgoingAttachment, Budget)
{
    Folder folder;
    const QUrl ten = folder.file("ten", 10);
    const QUrl empty = folder.file("empty", 0);
    using K = MailSendError::Kind;
    // Exactly what is left goes; one byte more does not.
    EXPECT_EQ(test::waitFor(OutgoingAttachment::load({ten}, OutgoingAttachment::budget - 10)).size(), 1);
    // Only 9 bytes are left for a file of 10.
    EXPECT_EQ(loadError({ten}, OutgoingAttachment::budget - 9).kind(), K::attachmentsTooLarge);
    EXPECT_EQ(test::waitFor(OutgoingAttachment::load({empty}, OutgoingAttachment::budget)).size(), 1);
    // An empty file adds nothing and fits a budget that is used up, as the line before shows. Here
    // the existing attachments are already one byte over, and the load fails even so.
    EXPECT_EQ(loadError({empty}, OutgoingAttachment::budget + 1).kind(), K::attachmentsTooLarge);
    // Two files that only fit one by one fail together.
    EXPECT_EQ(loadError({ten, ten}, OutgoingAttachment::budget - 15).kind(), K::attachmentsTooLarge);
}

TEST(OutgoingAttachment, UnreadableFiles)
{
    Folder folder;
    QDir(folder.dir.path()).mkdir("Dossier");
    const QUrl target = folder.file("cible.pdf", 4, 'c');
    // Links are needed by the cases below, so the test stops if the file system refuses to make
    // one. The second link points at nothing on purpose.
    ASSERT_TRUE(QFile::link(target.toLocalFile(), folder.dir.filePath("lien.pdf")));
    ASSERT_TRUE(QFile::link(folder.dir.filePath("absent"), folder.dir.filePath("cassé")));

    // A symbolic link gives the target's bytes under the link's name.
    const QList<OutgoingAttachment> linked = test::waitFor(OutgoingAttachment::load({folder.path("lien.pdf")}, 0));
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked[0].filename, "lien.pdf");
    EXPECT_EQ(linked[0].data, "cccc");

    // The name is what the error must report: a trailing slash does not empty it, and a broken
    // link gives its own name, not its target's. /dev/null can be opened but is not a regular
    // file, and the web address is not a local one.
    struct Case {
        QUrl url;
        QString name;
    } cases[] = {
        {folder.path("Dossier"), "Dossier"},
        {QUrl::fromLocalFile(folder.dir.filePath("Dossier") + "/"), "Dossier"},
        {folder.path("absent.txt"), "absent.txt"},
        {folder.path(QString::fromUtf8("cassé")), QString::fromUtf8("cassé")},
        {QUrl::fromLocalFile("/dev/null"), "null"},
        {QUrl("https://exemple.fr/a.pdf"), "a.pdf"},
    };
    // The readable file comes first in each list, so one bad entry must fail the whole load and
    // not return what was read before it.
    for (const Case& c : cases)
        EXPECT_EQ(loadError({target, c.url}, 0), MailSendError::unreadableAttachment(c.name)) << c.url.toString().toStdString();
}

TEST(OutgoingAttachment, CancellationDropsEverything)
{
    Folder folder;
    Cancellation cancellation;
    cancellation.cancel();
    EXPECT_THROW(test::waitFor(OutgoingAttachment::load({folder.file("a", 1)}, 0, cancellation)), CancellationError);
}

TEST(OutgoingAttachment, MediaTypes)
{
    // The data is empty, so the type can only come from the name. Capitals do not matter, the last
    // suffix decides (.tar.gz is gzip), and anything unknown or without a suffix falls back to
    // opaque bytes.
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"rapport.pdf", "application/pdf"},
        {"photo.JPG", "image/jpeg"},
        {"notes.txt", "text/plain"},
        {"archive.tar.gz", "application/gzip"},
        {"courrier.eml", "application/octet-stream"},  // message/rfc822 goes as opaque bytes
        {"sans-extension", "application/octet-stream"},
        {".cache", "application/octet-stream"},
        {"inconnu.zzqqxx", "application/octet-stream"},
        {"point.", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutgoingAttachment({}, c.name, {}).mimeType(), c.type) << c.name;

    EXPECT_TRUE(OutgoingAttachment::usableMediaType("application/vnd.ms-excel"));
    // Composite types are refused in any capitals, because mail standards do not allow base64 on
    // them and attachments are sent in base64. Parameters, spaces, non-ASCII letters and a missing
    // slash are refused as well.
    for (const char* type : {"Message/rfc822", "MULTIPART/related", "text/plain; charset=x", "text", "a/b c", "é/b"})
        EXPECT_FALSE(OutgoingAttachment::usableMediaType(type)) << type;
}

TEST(OutgoingAttachment, FileNameParameters)
{
    const QString sixty(60, u'a');
    // Quotes hold up to 60 plain characters. A quote, backslash, control character or non-ASCII
    // letter switches to percent-encoding, and a combining accent is first joined to its letter,
    // so both spellings of \"été\" give %C3%A9.
    struct Case {
        QString name;
        QString parameter;
    } cases[] = {
        {"report.pdf", "filename=\"report.pdf\""},
        {"my file (1).pdf", "filename=\"my file (1).pdf\""},
        {"", "filename=\"\""},
        {sixty, "filename=\"" + sixty + "\""},
        {sixty + "b", "filename*=UTF-8''" + QString(53, u'a') + "\r\n"},  // replaced below
        {"a\"b.txt", "filename*=UTF-8''a%22b.txt"},
        {"a\\b.txt", "filename*=UTF-8''a%5Cb.txt"},
        {"a\rb", "filename*=UTF-8''a%0Db"},
        {QString::fromUtf8("été.pdf"), "filename*=UTF-8''%C3%A9t%C3%A9.pdf"},
        {QString::fromUtf8("e\u0301te\u0301.pdf"), "filename*=UTF-8''%C3%A9t%C3%A9.pdf"},
        {QString::fromUtf8("a\u2028b"), "filename*=UTF-8''a%E2%80%A8b"},
    };
    // 61 plain bytes: the prefix and 53 letters fill the first segment.
    cases[4].parameter = "filename*0*=UTF-8''" + QString(53, u'a') + ";\r\n filename*1*=" + QString(7, u'a') + "b";
    // In the row filled in above, 61 - 53 leaves 8 characters for the second segment: seven
    // letters and the b. Only the first segment carries the charset prefix.
    for (const Case& c : cases)
        EXPECT_EQ(OutgoingAttachment({}, c.name, {}).filenameParameter(), c.parameter) << c.name.toStdString();

    // Long non-ASCII names: numbered segments of at most 60 characters, triplets whole.
    const QString name = QString(30, QChar(u'é')) + ".pdf";
    const QStringList lines = OutgoingAttachment({}, name, {}).filenameParameter().split(";\r\n ");
    QString joined;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString prefix = QStringLiteral("filename*%1*=").arg(i);
        if (!lines[i].startsWith(prefix)) {
            ADD_FAILURE() << lines[i].toStdString();
            continue;
        }
        const QString segment = lines[i].sliced(prefix.size());
        EXPECT_LE(segment.size(), 60);
        // A cut inside a triplet would leave % or %C at the end of a segment, which are the two
        // endings ruled out here.
        EXPECT_FALSE(segment.endsWith(u'%') || segment.sliced(segment.size() - 2).startsWith(u'%'));
        joined += segment;
    }
    // With whole triplets the first segment can hold 7 + 17 × 3 = 58 characters and the next two
    // 60 each, which leaves 13 of the 191 for a fourth.
    EXPECT_EQ(lines.size(), 4);  // 7 + 180 + 4 characters
    EXPECT_EQ(joined, "UTF-8''" + QString("%C3%A9").repeated(30) + ".pdf");
}
