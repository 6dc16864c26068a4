// Damaged, hostile and half-written files in the store's folders: each is skipped like any
// undecodable file, never stops the program, and a killed write's leftovers go at the next opening.
#include "model/JsonCoding.h"
#include "platform/Files.h"
#include "store/ConversationCache.h"
#include "store/Drafts.h"
#include "support/Async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace veltrona;
using namespace std::chrono_literals;

namespace {

QByteArray input(const QString& relative)
{
    QFile file(QStringLiteral(VELTRONA_TEST_INPUTS "/") + relative);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The id of a process that has ended, as a killed writer's would be.
QString endedProcess()
{
    QProcess process;
    process.start("/bin/true", QStringList());
    EXPECT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    EXPECT_TRUE(process.waitForFinished());
    return QString::number(pid);
}

// The temporary file a write of `name` leaves when its process is killed.
QString leftoverOf(const QString& name, const QString& pid, const char* random = "x1Y2z3")
{
    return "." + name + "." + pid + ".veltrona-write-" + QString::fromLatin1(random);
}

}  // namespace

TEST(StoredInput, HostileDraftsAreSkippedAndLeftoversRemoved)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Drafts/demo";
    DraftFields fields;
    fields.recipients = "ana@exemple.fr";
    fields.note = "bon";
    const SavedDraft good{MailComposition{}, fields, QDateTime::currentDateTimeUtc()};
    writeFile(folder + "/" + DraftStore::fileName(good.id()), good.propertyList());
    const QString hostile[] = {"model/regressions/plist-key-with-nul.bplist", "model/regressions/plist-nested-arrays.bplist",
                               "model/regressions/plist-shared-arrays-expand.bplist",
                               "model/regressions/plist-date-out-of-range.bplist"};
    for (const QString& name : hostile)
        writeFile(folder + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".plist", input(name));

    const QString dead = endedProcess();
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QString killed = leftoverOf(DraftStore::fileName(good.id()), dead);
    const QString running = leftoverOf(DraftStore::fileName(good.id()), own);
    const QString usersFile = DraftStore::fileName(good.id()) + ".x1Y2z3";
    for (const QString& name : {killed, running, usersFile})
        writeFile(folder + "/" + name, good.propertyList().left(20));

    DraftStore store("demo", dir.path() + "/Drafts", 1h);
    ASSERT_TRUE(test::spinUntil([&] { return store.loaded(); }));
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].id(), good.id());
    EXPECT_TRUE(store.failure());
    EXPECT_FALSE(QFile::exists(folder + "/" + killed));
    EXPECT_TRUE(QFile::exists(folder + "/" + running));
    EXPECT_TRUE(QFile::exists(folder + "/" + usersFile));
    // The undecodable files stay where they are.
    EXPECT_EQ(QDir(folder).entryList({"*.plist"}, QDir::Files).size(), 5);
}

TEST(StoredInput, HostileCacheFilesAreSkippedAndLeftoversRemoved)
{
    QTemporaryDir dir;
    const ConversationCache cache(dir.path());
    const QString key = ConversationCache::accountKey("moi@exemple.fr");

    ConversationCache::Snapshot sent;
    Conversation row;
    row.id = "t2";
    row.messageIDs = {"m2"};
    sent.conversations = {row};
    sent.historyID = "7";
    cache.saveSnapshot(sent, key, MailFolder::sent);

    const QString folder = dir.path() + "/" + key;
    writeFile(cache.file(key, MailFolder::inbox), input("store/regressions/snapshot-date-1e300.json"));
    writeFile(cache.file(key, MailFolder::archived), input("model/regressions/json-nested-arrays.json"));
    writeFile(cache.recipientsFile(key), input("store/regressions/recipients-date-1e300.json"));
    const QString dead = endedProcess();
    const QString leftovers[] = {leftoverOf("inbox.json", dead), leftoverOf("recipients.json", dead, "AbCdEf")};
    for (const QString& name : leftovers)
        writeFile(folder + "/" + name, "{\"conversa");

    const ConversationCache::Restored restored = cache.restore(key);
    EXPECT_FALSE(restored.inbox);
    EXPECT_FALSE(restored.archived);
    EXPECT_TRUE(restored.recipients.isEmpty());
    ASSERT_TRUE(restored.sent);
    EXPECT_EQ(restored.sent->conversations.size(), 1);
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(folder + "/" + name)) << name.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

namespace {

// Pads a file with zero bytes up to `size`; the padding is sparse and takes no room on disk.
void padTo(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}

}  // namespace

// A snapshot or an address book larger than any the program writes is refused before it is read,
// like an undecodable one; up to the limit it is read (zero bytes after JSON end its text).
TEST(StoredInput, CacheFilesOverTheSizeLimitAreSkipped)
{
    struct Case {
        qint64 size;
        bool read;
    } cases[] = {{files::storedFileLimit, true}, {files::storedFileLimit + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QTemporaryDir dir;
        const ConversationCache cache(dir.path());
        const QString key = ConversationCache::accountKey("moi@exemple.fr");
        ConversationCache::Snapshot inbox;
        Conversation row;
        row.id = "t1";
        row.messageIDs = {"m1"};
        inbox.conversations = {row};
        inbox.historyID = "7";
        cache.saveSnapshot(inbox, key, MailFolder::inbox);
        cache.saveRecipients({RecipientContact{"ana@exemple.fr", std::nullopt, std::nullopt}}, key);
        padTo(cache.file(key, MailFolder::inbox), c.size);
        padTo(cache.recipientsFile(key), c.size);

        const ConversationCache::Restored restored = cache.restore(key);
        EXPECT_EQ(restored.inbox.has_value(), c.read);
        EXPECT_EQ(restored.recipients.size(), c.read ? 1 : 0);
        // Nothing is removed: the next write replaces the files.
        EXPECT_EQ(QFileInfo(cache.file(key, MailFolder::inbox)).size(), c.size);
    }
}

// A draft file over the limit is refused unread, reported, and kept like any unreadable draft.
TEST(StoredInput, DraftFilesOverTheSizeLimitAreSkippedAndKept)
{
    struct Case {
        qint64 size;
        bool refusedUnread;
    } cases[] = {{files::storedFileLimit, false}, {files::storedFileLimit + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/Drafts/demo";
        DraftFields fields;
        fields.note = "bon";
        const SavedDraft good{MailComposition{}, fields, QDateTime::currentDateTimeUtc()};
        const SavedDraft huge{MailComposition{}, fields, QDateTime::currentDateTimeUtc()};
        writeFile(folder + "/" + DraftStore::fileName(good.id()), good.propertyList());
        const QString hugePath = folder + "/" + DraftStore::fileName(huge.id());
        writeFile(hugePath, huge.propertyList());
        padTo(hugePath, c.size);

        DraftStore store("demo", dir.path() + "/Drafts", 1h);
        ASSERT_TRUE(test::spinUntil([&] { return store.loaded(); }, 20000));
        ASSERT_EQ(store.items().size(), 1);
        EXPECT_EQ(store.items()[0].id(), good.id());
        ASSERT_TRUE(store.failure());
        EXPECT_EQ(store.failure()->contains(QString::fromLocal8Bit(std::strerror(EFBIG))), c.refusedUnread)
            << store.failure()->toStdString();
        if (c.refusedUnread) {
            EXPECT_TRUE(store.failure()->contains(hugePath)) << store.failure()->toStdString();
        }
        EXPECT_EQ(QFileInfo(hugePath).size(), c.size);
    }
}

// The file naming the account last opened: anything but an object with a non-empty address
// names none, so a launch with the keyring locked keeps no account on its word.
TEST(StoredInput, DamagedLastAccountFileNamesNoAccount)
{
    QTemporaryDir dir;
    const ConversationCache cache(dir.path());
    EXPECT_FALSE(cache.lastAccount());
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"[]", std::nullopt},
        {R"({"email":3})", std::nullopt},
        {R"({"email":""})", std::nullopt},
        {R"({"address":"moi@exemple.fr"})", std::nullopt},
        {R"({"email":"moi@exemple.fr","other":1})", QStringLiteral("moi@exemple.fr")},
    };
    for (const auto& [bytes, named] : cases) {
        writeFile(cache.lastAccountFile(), bytes);
        EXPECT_EQ(cache.lastAccount(), named) << bytes.constData();
    }
    // Saved, then forgotten; forgetting twice is fine.
    cache.saveLastAccount(QStringLiteral("Autre@Exemple.fr"));
    EXPECT_EQ(cache.lastAccount(), QStringLiteral("Autre@Exemple.fr"));
    cache.forgetLastAccount();
    cache.forgetLastAccount();
    EXPECT_FALSE(cache.lastAccount());
}
