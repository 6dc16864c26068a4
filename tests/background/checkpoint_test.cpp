/*
 * Exercises saving, loading, removing and setting aside the notification checkpoint against the
 * real file at NotificationCheckpoint::location(). The tests that touch the disk share that one
 * path, so they open with a Clean object that empties its folder before and after. Raw bytes are
 * planted with write() and fetched with read(), which lets the stored format be checked apart from
 * the class's own load() and save().
 */
#include "background/NotificationCheckpoint.h"
#include "model/JsonCoding.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

const QString key = QString(64, QLatin1Char('a'));

// The ASSERT_TRUE inside ends only this function, not the calling test. Truncating matters because
// the table in Reading writes cases of different lengths to the same file.
void write(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(NotificationCheckpoint::location()).path());
    QFile file(NotificationCheckpoint::location());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Deletes the whole folder around the checkpoint, not just the file, so anything else stored there
// goes too. Cleaning in the constructor also covers a run that ended before its destructor.
struct Clean {
    Clean() { QDir(QFileInfo(NotificationCheckpoint::location()).path()).removeRecursively(); }
    ~Clean() { QDir(QFileInfo(NotificationCheckpoint::location()).path()).removeRecursively(); }
};

}  // namespace

TEST(NotificationCheckpoint, LivesInTheApplicationsDataFolder)
{
    EXPECT_EQ(NotificationCheckpoint::location(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/app.veltrona.Veltrona/notification-checkpoint.json"));
}

TEST(NotificationCheckpoint, SavesCompactJsonInAPrivateFolder)
{
    Clean clean;
    // The ids go in as m2, m1 and are expected in the file as m1, m2: processed is a set without a
    // dependable order, so the saved text has to be sorted to be predictable.
    NotificationCheckpoint checkpoint{key, QStringLiteral("12345"), {QStringLiteral("m2"), QStringLiteral("m1")}};
    checkpoint.save();
    EXPECT_EQ(read(NotificationCheckpoint::location()),
        QByteArray("{\"account\":\"") + key.toLatin1() + "\",\"cursor\":\"12345\",\"processed\":[\"m1\",\"m2\"]}");
    // Qt keeps permission bits in hex digits, so 0x0077 covers read, write and execute for group
    // and others.
    EXPECT_EQ(QFileInfo(QFileInfo(NotificationCheckpoint::location()).path()).permissions() & 0x0077, 0);
    EXPECT_EQ(NotificationCheckpoint::load(), checkpoint);
}

TEST(NotificationCheckpoint, Reading)
{
    Clean clean;
    // A missing file yields an empty result, whereas unreadable content below throws
    // DecodingError.
    EXPECT_FALSE(NotificationCheckpoint::load());

    struct Case {
        const char* name;
        QByteArray bytes;
        // True means the row must load as account k, cursor 9 and the single id x, so the
        // duplicate x collapses. The deeply nested row has balanced brackets, 100000 each way, and
        // an extra key is accepted in the first row, so only its depth can make it fail.
        bool decodes;
    } cases[] = {
        {"keys in another order, extra key", "{\"processed\":[\"x\",\"x\"],\"extra\":1,\"cursor\":\"9\",\"account\":\"k\"}", true},
        {"missing processed", "{\"account\":\"k\",\"cursor\":\"9\"}", false},
        {"cursor as a number", "{\"account\":\"k\",\"cursor\":9,\"processed\":[]}", false},
        {"processed holds a number", "{\"account\":\"k\",\"cursor\":\"9\",\"processed\":[1]}", false},
        {"not an object", "[]", false},
        {"truncated", "{\"account\":\"k\",\"cur", false},
        {"empty file", "", false},
        {"nested without end", "{\"account\":\"k\",\"cursor\":\"9\",\"processed\":[],\"extra\":" + QByteArray(100000, '[')
                                   + QByteArray(100000, ']') + "}", false},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        if (c.decodes) {
            const auto checkpoint = NotificationCheckpoint::load();
            if (!checkpoint) {
                ADD_FAILURE() << c.name << ": not read";
                continue;
            }
            EXPECT_EQ(checkpoint->account, QStringLiteral("k")) << c.name;
            EXPECT_EQ(checkpoint->cursor, QStringLiteral("9")) << c.name;
            EXPECT_EQ(checkpoint->processed, QSet<QString>{QStringLiteral("x")}) << c.name;
        } else {
            EXPECT_THROW(NotificationCheckpoint::load(), DecodingError) << c.name;
        }
    }
}

TEST(NotificationCheckpoint, RemovingAndSettingAside)
{
    Clean clean;
    // Nothing there: neither is an error.
    EXPECT_NO_THROW(NotificationCheckpoint::remove());
    EXPECT_NO_THROW(NotificationCheckpoint::setAside());

    write("damaged");
    // Setting aside moves the bytes unchanged to the same name plus .damaged, without needing them
    // to parse.
    NotificationCheckpoint::setAside();
    EXPECT_FALSE(QFile::exists(NotificationCheckpoint::location()));
    EXPECT_EQ(read(NotificationCheckpoint::location() + QStringLiteral(".damaged")), "damaged");

    NotificationCheckpoint{key, QStringLiteral("1"), {}}.save();
    NotificationCheckpoint::remove();
    EXPECT_FALSE(QFile::exists(NotificationCheckpoint::location()));

    // A folder in the file's place cannot be removed as a file.
    QDir().mkpath(NotificationCheckpoint::location() + QStringLiteral("/inside"));
    EXPECT_THROW(NotificationCheckpoint::remove(), FileError);
}

TEST(NotificationCheckpoint, LoadingRemovesTheLeftoversOfKilledWrites)
{
    Clean clean;
    const QString folder = QFileInfo(NotificationCheckpoint::location()).path();
    NotificationCheckpoint checkpoint;
    checkpoint.account = "k";
    checkpoint.cursor = "9";
    checkpoint.save();
    QProcess ended;
    ended.start("/bin/true", QStringList());
    ASSERT_TRUE(ended.waitForStarted());
    // The process id has to be read before waitForFinished(), because QProcess reports 0 once the
    // process has ended.
    const QString pid = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    // The name carries the id of a process that has already ended, which marks the write as
    // abandoned.
    const QString leftover = folder + "/.notification-checkpoint.json." + pid + ".veltrona-write-Q1w2E3";
    {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"acc");
    }
    // Cleaning up must not disturb the real checkpoint saved above, so load() still has to return
    // one.
    ASSERT_TRUE(NotificationCheckpoint::load());
    EXPECT_FALSE(QFile::exists(leftover));
}
