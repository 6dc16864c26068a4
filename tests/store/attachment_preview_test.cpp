#include "store/AttachmentPreview.h"

#include "platform/Errors.h"
#include "support/Async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrona;

namespace {

// Points the temporary folder at a throw-away one for the duration of a test.
class AttachmentPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        previous_ = qgetenv("TMPDIR");
        hadPrevious_ = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", root_.path().toLocal8Bit());
        ASSERT_EQ(QDir::tempPath(), QDir::cleanPath(root_.path()));
    }
    void TearDown() override
    {
        if (hadPrevious_)
            qputenv("TMPDIR", previous_);
        else
            qunsetenv("TMPDIR");
    }

    QString stage(const QByteArray& data, const QString& name)
    {
        return test::waitFor(AttachmentPreview::stage(data, name));
    }
    QStringList entries() const
    {
        return QDir(root_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

mode_t permissions(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

}  // namespace

TEST(AttachmentPreviewName, Sanitises)
{
    const QString fallback = QStringLiteral("Pièce jointe");
    const QString ascii300 = QString(296, QLatin1Char('a')) + ".pdf";
    const QString longExtension = QString(200, QLatin1Char('b')) + "." + QString(40, QLatin1Char('x'));
    const QString exactly240 = QString(236, QLatin1Char('c')) + ".txt";
    const QString accented240 = QString(118, QChar(0xE9)) + "dd.txt";  // 242 UTF-8 bytes
    struct Case {
        QString name;
        QString expected;
    } cases[] = {
        {"rapport/2024:final.pdf", "rapport_2024_final.pdf"},
        {"a\\b", "a_b"},
        {"", fallback},
        {"   ", fallback},
        {".", fallback},
        {"..", fallback},
        {" .. ", fallback},
        {"  devis.pdf  ", "devis.pdf"},
        {"devis.pdf\n", "devis.pdf_"},
        {"devis.pdf\t", "devis.pdf_"},
        {"\tdevis.pdf", "_devis.pdf"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/", "_"},
        {QString::fromUtf8("a\0b", 3), "a_b"},
        {QString::fromUtf8("evil\u202Efdp.exe"), "evil_fdp.exe"},   // right-to-left override (Cf)
        {QString::fromUtf8("tag\U000E0041.txt"), "tag_.txt"},         // a format character outside the BMP
        {QString::fromUtf8("😀.png"), QString::fromUtf8("😀.png")},
        {".hidden", ".hidden"},
        {ascii300, fallback + ".pdf"},
        {longExtension, fallback},
        {exactly240, exactly240},
        {accented240, fallback + ".txt"},
        {QString(250, QLatin1Char('d')), fallback},
        {QString(250, QLatin1Char('d')) + ".", fallback},
    };
    ASSERT_EQ(longExtension.toUtf8().size(), 241);
    ASSERT_EQ(exactly240.toUtf8().size(), 240);
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentPreview::safeFilename(c.name), c.expected) << c.name.toStdString();
}

TEST_F(AttachmentPreviewTest, StagesIntoAPrivateFolderOfItsOwn)
{
    const QString file = stage("bytes", "rapport.pdf");
    const QFileInfo info(file);
    EXPECT_TRUE(info.isAbsolute());
    EXPECT_EQ(info.fileName(), "rapport.pdf");
    const QString folder = info.absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QDir::cleanPath(root_.path()));
    static const QRegularExpression name(
        "^veltrona-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(name.match(QFileInfo(folder).fileName()).hasMatch()) << folder.toStdString();
    EXPECT_EQ(permissions(folder), mode_t(0700));
    EXPECT_EQ(permissions(file), mode_t(0600));
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "bytes");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"rapport.pdf"}));

    // The same attachment twice: two folders, same file name.
    const QString again = stage("bytes", "rapport.pdf");
    EXPECT_NE(QFileInfo(again).absolutePath(), folder);
    EXPECT_EQ(QFileInfo(again).fileName(), "rapport.pdf");
    EXPECT_EQ(entries().size(), 2);

    AttachmentPreview::remove(file);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(again));
    AttachmentPreview::remove(file);  // already gone: nothing happens
    AttachmentPreview::remove(again);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AttachmentPreviewTest, HostileNamesStayInsideTheStagingFolder)
{
    const QString names[] = {
        "../../escape.txt", "..", ".", "/etc/passwd", QString::fromUtf8("a\0/../b", 7), "..\\..\\x", "~/.bashrc",
        "c:..", QString(400, QLatin1Char('.')), "\n\n", ".." + QString(300, QLatin1Char('/')),
    };
    for (const QString& name : names) {
        const QString file = stage("x", name);
        const QFileInfo info(file);
        EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), QDir::cleanPath(root_.path())) << file.toStdString();
        EXPECT_TRUE(info.isFile()) << file.toStdString();
        EXPECT_EQ(QDir::cleanPath(file), file) << file.toStdString();
        EXPECT_EQ(QDir(info.absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        AttachmentPreview::remove(file);
    }
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AttachmentPreviewTest, RemovalRefusesForeignPaths)
{
    // Folders and files this program did not stage, including look-alikes of staging folders.
    const QString lookAlike = root_.path() + "/veltrona-00000000-0000-0000-0000-000000000000";
    ASSERT_TRUE(QDir().mkpath(lookAlike));
    QFile(lookAlike + "/kept.txt").open(QIODevice::WriteOnly);
    const QString other = root_.path() + "/documents";
    ASSERT_TRUE(QDir().mkpath(other));
    QFile(other + "/kept.txt").open(QIODevice::WriteOnly);
    QFile(root_.path() + "/top.txt").open(QIODevice::WriteOnly);

    const QString staged = stage("x", "mine.txt");
    const QString stagedFolder = QFileInfo(staged).absolutePath();
    const QString attempts[] = {
        lookAlike + "/kept.txt",
        other + "/kept.txt",
        root_.path() + "/top.txt",
        stagedFolder,                          // the folder itself: its parent is the temporary folder
        stagedFolder + "/../documents/kept.txt",
        "",
        "relative.txt",
    };
    for (const QString& path : attempts)
        AttachmentPreview::remove(path);
    EXPECT_TRUE(QFileInfo::exists(lookAlike + "/kept.txt"));
    EXPECT_TRUE(QFileInfo::exists(other + "/kept.txt"));
    EXPECT_TRUE(QFileInfo::exists(root_.path() + "/top.txt"));
    EXPECT_TRUE(QFileInfo::exists(staged));

    // A path that names the staged folder in another spelling still removes only that folder.
    AttachmentPreview::remove(root_.path() + "/documents/../" + QFileInfo(stagedFolder).fileName() + "/mine.txt");
    EXPECT_FALSE(QFileInfo::exists(stagedFolder));
    EXPECT_TRUE(QFileInfo::exists(other + "/kept.txt"));
}

TEST_F(AttachmentPreviewTest, FailuresLeaveNothingBehind)
{
    // A missing temporary folder: the staging folder cannot be created.
    qputenv("TMPDIR", (root_.path() + "/missing").toLocal8Bit());
    EXPECT_THROW(stage("x", "a.txt"), FileError);
    qputenv("TMPDIR", root_.path().toLocal8Bit());
    EXPECT_TRUE(entries().isEmpty());

    // The folder is made but the file cannot be written (file size limit): the folder goes again.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    EXPECT_THROW(stage(QByteArray(64, 'x'), "big.bin"), FileError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(entries().isEmpty());

    // A temporary folder that cannot be written.
    ASSERT_TRUE(QFile::setPermissions(root_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool ignoresPermissions = ::access(QFile::encodeName(root_.path()).constData(), W_OK) == 0;
    if (!ignoresPermissions) {
        EXPECT_THROW(stage("x", "a.txt"), FileError);
    }
    ASSERT_TRUE(QFile::setPermissions(root_.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_TRUE(entries().isEmpty());
}
