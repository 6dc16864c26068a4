/*
 * Runs the file helpers against real folders, links, fifos and processes, so that the outcomes
 * come from the system itself, and checks how the conversation cache names its folder and
 * accounts. The leftovers test rests on two helpers: one learns a real temporary name by watching
 * a write, the other gives the id of an ended process. Together they yield names that differ in
 * one respect at a time. The failure tests are tables: a row puts something in the path's place
 * and gives the errno that the FileError must carry.
 */
#include "platform/Files.h"
#include "store/ConversationCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrona;

TEST(Files, PrivateFoldersAndAtomicWrites)
{
    QTemporaryDir root;
    const QString nested = root.path() + "/a/b/c";
    files::ensurePrivateFolder(nested);
    // The folders made on the way are checked too, not just the last one, since one open parent
    // would let others list what is below it.
    for (const QString& path : {root.path() + "/a", root.path() + "/a/b", nested}) {
        QFileInfo info(path);
        EXPECT_TRUE(info.isDir()) << path.toStdString();
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::ExeOther), 0)
            << path.toStdString();
    }
    const QString file = nested + "/x.json";
    files::writeAtomically(file, "one");
    // The second write meets an existing file and must replace it whole, so the read below gives
    // "two".
    files::writeAtomically(file, "two");
    EXPECT_EQ(files::readIfExists(file), QByteArray("two"));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(files::readIfExists(nested + "/missing").has_value());
    // Nothing there, also where a file stands in place of a folder.
    EXPECT_TRUE(files::versionIfExists(file).has_value());
    EXPECT_FALSE(files::versionIfExists(nested + "/missing").has_value());
    // The system reports a path that runs through a plain file as ENOTDIR, not ENOENT; both must
    // come back as no version.
    EXPECT_FALSE(files::versionIfExists(file + "/inside").has_value());
}

TEST(ConversationCache, AccountKey)
{
    // Case is folded beyond ASCII, so "É" and "é" give one key, but spaces are kept: an address
    // with a space before or after it is a different account.
    struct Case {
        QString a, b;
        bool same;
    } cases[] = {
        {"Alice@Example.com", "alice@example.com", true},
        {" alice@example.com", "alice@example.com", false},
        {"alice@example.com ", "alice@example.com", false},
        {"ÉLODIE@exemple.fr", "élodie@exemple.fr", true},
    };
    for (const auto& c : cases) {
        const QString ka = ConversationCache::accountKey(c.a);
        // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
        EXPECT_EQ(ka.size(), 64);
        EXPECT_EQ(ka, ka.toLower());
        EXPECT_EQ(ka == ConversationCache::accountKey(c.b), c.same) << c.a.toStdString();
    }
    // SHA-256 of "alice@example.com".
    EXPECT_EQ(ConversationCache::accountKey("alice@example.com"),
              QString::fromLatin1(QCryptographicHash::hash("alice@example.com", QCryptographicHash::Sha256).toHex()));
}

TEST(ConversationCache, DirectoryIsUnderCachesWithApplicationId)
{
    const QString dir = ConversationCache::directory();
    EXPECT_TRUE(dir.endsWith("/app.veltrona.Veltrona"));
    EXPECT_TRUE(dir.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"))));
}

namespace {

// The name of the temporary file that one real write created in `folder`.
QString temporaryNameOfAWrite(const QString& folder, const QString& file)
{
    // Non-blocking, so that a write that creates nothing makes the read below fail at once instead
    // of hanging the test.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The checks here are EXPECT because ASSERT can only be used in a function that returns void.
    EXPECT_GE(watch, 0);
    // The watch must be in place before the write. Only creations are asked for: the final rename
    // is a move, not a creation, so the name caught is the temporary one.
    EXPECT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE), 0);
    files::writeAtomically(folder + "/" + file, "contenu");
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(watch, buffer, sizeof buffer);
    ::close(watch);
    EXPECT_GT(length, 0);
    QString name;
    // Events vary in length: a fixed header, then `len` bytes of name with its padding. Stepping
    // by the header alone would land inside a name.
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name.isEmpty())
            name = QFile::decodeName(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return name;
}

// The id of a process that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start("/bin/true", QStringList());
    EXPECT_TRUE(process.waitForStarted());
    // Read while the process is known to have started, because QProcess gives 0 once it has
    // finished.
    const qint64 pid = process.processId();
    // Waiting also reaps the child; until then its id would still belong to a zombie process.
    EXPECT_TRUE(process.waitForFinished());
    return pid;
}

}  // namespace

TEST(Files, LeftoversOfKilledWritesAndOnlyThoseAreRemoved)
{
    QTemporaryDir root;
    const QString folder = root.path();
    // A write's temporary file: hidden, the target's name, this process, a recognisable suffix.
    const QString written = temporaryNameOfAWrite(folder, "inbox.json");
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(written.startsWith(".inbox.json." + ownPid + ".veltrona-write-")) << written.toStdString();
    // The last six characters are the ones mkstemp fills in.
    ASSERT_EQ(written.size(), QString(".inbox.json." + ownPid + ".veltrona-write-").size() + 6);
    EXPECT_FALSE(QFile::exists(folder + "/" + written));  // renamed into place

    const QString dead = QString::number(endedProcess());
    const QString suffix = written.right(6);
    // Differs from `written` in the process id alone, so these two rows show that the id decides
    // between removing and keeping.
    const QString killed = ".inbox.json." + dead + ".veltrona-write-" + suffix;
    // Every row that stays breaks one part of the pattern or belongs to a running process, for
    // example five characters at the end instead of six, or process id 0.
    struct Case {
        QString name;
        bool removed;
    } cases[] = {
        {killed, true},
        {".recipients.json." + dead + ".veltrona-write-Ab12Z9", true},
        {written, false},                                          // a write of this process, still going
        {".inbox.json." + dead + ".veltrona-write-Ab12Z", false},  // not what mkstemp makes
        {".inbox.json." + dead + ".veltrona-write-Ab12Z9.bak", false},
        {"inbox.json." + dead + ".veltrona-write-Ab12Z9", false},  // not hidden: not ours
        {".inbox.json.0.veltrona-write-Ab12Z9", false},
        {"inbox.json.Ab12Z9", false},
        {"notes.txt", false},
    };
    for (const auto& c : cases) {
        QFile file(folder + "/" + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name.toStdString();
    }
    // Named like ours but not a plain file.
    const QString link = ".sent.json." + dead + ".veltrona-write-Ln1234";
    // The link leads to a plain file, so a check that followed links would take it for one and
    // remove it.
    ASSERT_TRUE(QFile::link(folder + "/notes.txt", folder + "/" + link));
    const QString directory = ".archived.json." + dead + ".veltrona-write-Dr1234";
    ASSERT_TRUE(QDir(folder).mkdir(directory));
    // Ours, of a process id in use again by now: removed once it is a day old.
    const QString old = ".sent.json." + ownPid + ".veltrona-write-Ol1234";
    {
        QFile file(folder + "/" + old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 25 hours, just past the day. The id is that of this running process, as in `written`, so
        // age is all that sets the two apart.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-25 * 3600), QFileDevice::FileModificationTime));
    }

    files::removeLeftovers(folder);
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(folder + "/" + c.name), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/" + link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + "/" + directory).isDir());
    EXPECT_FALSE(QFile::exists(folder + "/" + old));
    // The finished file from the watched write must outlive the tidying with its contents intact.
    EXPECT_EQ(files::readIfExists(folder + "/inbox.json"), QByteArray("contenu"));

    // A missing folder is nothing to tidy.
    files::removeLeftovers(folder + "/absent");
}

TEST(Files, LongNamesStillWriteAtomically)
{
    QTemporaryDir root;
    // 120 letters of two bytes each and four for ".pdf". With the usual dot, process id and
    // 22-character ending, the temporary name would need at least 269 bytes, over the 255 checked
    // below, so the write has to manage with a shorter one.
    const QString name = QString(240, u'é').left(120) + ".pdf";  // 244 bytes in UTF-8
    ASSERT_LE(QFile::encodeName(name).size(), 255);
    files::writeAtomically(root.path() + "/" + name, "x");
    EXPECT_EQ(files::readIfExists(root.path() + "/" + name), QByteArray("x"));
    // Hidden files are counted as well, so a temporary file left behind would make this two.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

bool runningAsRoot()
{
    // The effective user is asked for, as it is the one that permission checks go by.
    return ::geteuid() == 0;
}

// A file of `size` bytes that takes no room on disk.
void sparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.resize(size));
}

}  // namespace

TEST(Files, StoredFilesAreReadUpToTheLimitAndEveryOtherEntryFailsWithItsErrno)
{
    QTemporaryDir root;
    const QString path = root.path() + "/stored.json";
    // The limit itself is still accepted and one byte more is refused. The fifo has no writer, so
    // an ordinary blocking open would wait forever; the row expects EINVAL instead.
    struct Case {
        const char* name;
        std::function<void()> make;
        int error;  // 0: read, with the bytes of `size`
        qint64 size = 0;
        bool needsNonRoot = false;
    } cases[] = {
        {"at the limit", [&] { sparseFile(path, files::storedFileLimit); }, 0, files::storedFileLimit},
        {"one byte over", [&] { sparseFile(path, files::storedFileLimit + 1); }, EFBIG},
        {"a folder", [&] { QDir().mkpath(path + "/inside"); }, EISDIR},
        {"a link to itself", [&] { QFile::link(path, path); }, ELOOP},
        {"a fifo", [&] { ::mkfifo(QFile::encodeName(path).constData(), 0600); }, EINVAL},
        {"no permission", [&] { sparseFile(path, 10); QFile::setPermissions(path, {}); }, EACCES, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left a folder, a file, a link or a fifo. The first call clears a
        // folder, the second the other kinds.
        QDir(path).removeRecursively();
        QFile::remove(path);
        if (c.needsNonRoot && runningAsRoot()) {
            // Permissions do not hold back root: the row says nothing there.
            continue;
        }
        c.make();
        if (c.error == 0) {
            const std::optional<QByteArray> bytes = files::readIfExists(path);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(bytes->size(), c.size);
            continue;
        }
        try {
            files::readIfExists(path);
            // Reached only if the read returned, which for these rows is the failure.
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.error);
            EXPECT_EQ(error.path(), path);
            EXPECT_TRUE(error.description().contains(path)) << error.description().toStdString();
        }
    }
    // A smaller limit holds too, whatever the file's size when it was looked at.
    QFile::remove(path);
    sparseFile(path, 11);
    // The limit is inclusive: 11 bytes pass a limit of 11 and fail one of 10.
    EXPECT_EQ(files::readIfExists(path, 11)->size(), 11);
    EXPECT_THROW(files::readIfExists(path, 10), FileError);
    // A link that leads nowhere is no file.
    QFile::remove(path);
    QFile::link(root.path() + "/nowhere", path);
    // Unlike the link to itself, which is an error, a dangling link counts as a missing file and
    // gives no value.
    EXPECT_FALSE(files::readIfExists(path).has_value());
}

TEST(Files, TheLockNamesItsFileAndTheSystemsReason)
{
    QTemporaryDir root;
    struct Case {
        const char* name;
        QString path;
        std::function<void()> make;
        int error;
        bool needsNonRoot = false;
    } cases[] = {
        {"a folder", root.path() + "/folder.lock", [&] { QDir().mkpath(root.path() + "/folder.lock"); }, EISDIR},
        {"in a missing folder", root.path() + "/missing/x.lock", [] {}, ENOENT},
        {"in a read-only folder", root.path() + "/ro/x.lock",
         [&] {
             QDir().mkpath(root.path() + "/ro");
             // The owner may enter and list the folder but not create in it, so making the lock
             // file fails with EACCES.
             QFile::setPermissions(root.path() + "/ro", QFile::ReadOwner | QFile::ExeOwner);
         },
         EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && runningAsRoot())
            continue;  // permissions do not hold back root
        c.make();
        try {
            files::ExclusiveLock lock(c.path);
            ADD_FAILURE() << "locked";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), FileError::Kind::Lock);
            EXPECT_EQ(error.code(), c.error);
            EXPECT_TRUE(error.description().contains(c.path)) << error.description().toStdString();
            // The message must give the reason for this error, not the general text for EIO.
            EXPECT_FALSE(error.description().contains(QString::fromLocal8Bit(std::strerror(EIO))));
        }
    }
    // Makes the folder writable again before the temporary root is removed. Under root it was not
    // created, and the call changes nothing.
    QFile::setPermissions(root.path() + "/ro", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A symbolic link in the lock's place is replaced by the lock file, never followed: what it names
// is neither created nor locked.
TEST(Files, TheLockReplacesALinkInItsPlace)
{
    QTemporaryDir root;
    const QString path = root.path() + "/x.lock";
    const QString other = root.path() + "/other";
    const QString missing = root.path() + "/missing";
    struct Case {
        const char* name;
        QString target;
    } cases[] = {
        {"a link to itself", path},
        {"a link to a missing path", missing},
        {"a link to another file", other},
        {"a link to a folder", root.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Written afresh for each row, so that truncation through a link would show as lost
            // contents at the end of the row.
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("kept");
        }
        // Removes the entry itself, here the lock file left by the row before, and does not follow
        // a link.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(c.target, path));
        {
            // The checks run while the lock is held, and the scope ends it before the next row
            // puts a new link at the same path.
            files::ExclusiveLock lock(path);
            const QFileInfo info(path);
            EXPECT_FALSE(info.isSymLink());
            EXPECT_TRUE(info.isFile());
            EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
        }
        // Opening the dangling link with creation allowed would have made this file.
        EXPECT_FALSE(QFileInfo::exists(missing));
        QFile kept(other);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "kept");
    }
}
