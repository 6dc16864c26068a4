// The user's settings file and Qt's own beside it, with other things than regular files planted
// in their places: nothing there holds a write back, and nothing is followed.
#include "platform/SettingsFile.h"
#include "platform/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace veltrona;

namespace {

enum class Planted { nothing, danglingLink, linkToFile, fifo, linkToFifo, regularFile };

const char* describe(Planted planted)
{
    switch (planted) {
    case Planted::nothing: return "nothing";
    case Planted::danglingLink: return "a link to a missing path";
    case Planted::linkToFile: return "a link to a file";
    case Planted::fifo: return "a pipe";
    case Planted::linkToFifo: return "a link to a pipe";
    case Planted::regularFile: return "a regular file";
    }
    return "";
}

// Puts `planted` at `path`; links and pipes point into `elsewhere`.
void plant(Planted planted, const QString& path, const QTemporaryDir& elsewhere, const QByteArray& fileContent)
{
    QFile::remove(path);
    const QByteArray native = QFile::encodeName(path);
    const QString target = elsewhere.filePath("target");
    const QString pipe = elsewhere.filePath("pipe");
    QFile::remove(target);
    QFile::remove(pipe);
    auto writeFile = [&](const QString& file) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(fileContent);
    };
    switch (planted) {
    case Planted::nothing: return;
    case Planted::danglingLink: ASSERT_TRUE(QFile::link(elsewhere.filePath("missing/created"), path)); return;
    case Planted::linkToFile:
        writeFile(target);
        ASSERT_TRUE(QFile::link(target, path));
        return;
    case Planted::fifo: ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); return;
    case Planted::linkToFifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(pipe, path));
        return;
    case Planted::regularFile: writeFile(path); return;
    }
}

bool isFifo(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `work` on a thread of its own and answers whether it ended, waiting generously: a read or
// write held by what stands in a file's place never ends. A pipe a reader waits on is opened for
// writing, so that the thread is let go either way.
bool ends(std::function<void()> work, const QStringList& pipes)
{
    auto done = std::async(std::launch::async, std::move(work));
    for (int waited = 0; waited < 600; ++waited) {
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            return true;
    }
    for (const QString& pipe : pipes) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // A thread waiting for Qt's lock cannot be let go: the process ends with it.
    new std::future<void>(std::move(done));
    return false;
}

}  // namespace

TEST(UserSettings, WhatStandsInTheFilesOrTheLocksPlaceNeverHoldsAWriteNorIsFollowed)
{
    const QString path = UserSettings::filePath();
    const QString lock = path + ".lock";
    QDir().mkpath(QFileInfo(path).path());
    QTemporaryDir elsewhere;
    const QByteArray other = "[General]\nmailDisplay=compact\n";
    struct Case {
        QString at;
        Planted planted;
    } cases[] = {
        {lock, Planted::danglingLink}, {lock, Planted::linkToFile}, {lock, Planted::fifo},
        {path, Planted::fifo},         {path, Planted::linkToFifo}, {path, Planted::danglingLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QFileInfo(c.at).fileName().toStdString() + ": " + describe(c.planted));
        QFile::remove(path);
        QFile::remove(lock);
        plant(c.planted, c.at, elsewhere, other);
        QString before;
        const bool ended = ends(
            [&] {
                UserSettings settings;
                before = settings.value("mailDisplay").toString();
                settings.setValue("mailDisplay", "sidePeak");
                settings.sync();
            },
            {c.at, elsewhere.filePath("pipe")});
        ASSERT_TRUE(ended);
        EXPECT_EQ(before, QString());
        const QFileInfo written(path);
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("mailDisplay").toString(), QStringLiteral("sidePeak"));
        // What was planted beside the file stays as it was; a link's target is never written.
        if (c.at == lock) {
            EXPECT_EQ(QFileInfo(lock).isSymLink(), c.planted != Planted::fifo);
            EXPECT_EQ(isFifo(lock), c.planted == Planted::fifo);
        }
        if (c.planted == Planted::linkToFile) {
            EXPECT_EQ(contentOf(elsewhere.filePath("target")), other);
        }
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("missing")));
    }
    QFile::remove(path);
    QFile::remove(lock);
}

// Writes leave the caller at once and land in the order they were made; a reader made meanwhile
// sees them already.
TEST(UserSettings, ChangesOnTheirWayAreSeenAndLandInOrder)
{
    UserSettings().clear();
    for (int i = 0; i < 50; ++i) {
        UserSettings settings;
        settings.setValue("counter", i);
        if (i % 10 == 0)
            settings.remove("mailDisplay");
        else
            settings.setValue("mailDisplay", QStringLiteral("v%1").arg(i));
    }
    EXPECT_EQ(UserSettings().value("counter").toInt(), 49);
    UserSettings settings;
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
    const QSettings file(UserSettings::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("counter").toInt(), 49);
    EXPECT_EQ(file.value("mailDisplay").toString(), QStringLiteral("v49"));
    UserSettings().clear();
}

// Qt's file panel keeps its state in "QtProject.conf" of the configuration folder: Qt reads and
// writes it in this process's private folder instead, from a copy of the user's file when that is a
// regular one, and the state goes back by a rename that replaces whatever stood there.
TEST(UserSettings, QtsOwnSettingsAreNeverReadNorWrittenThroughWhatStandsInTheirPlace)
{
    const QString configuration = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString path = configuration + "/QtProject.conf";
    const QString copy = settingsfile::privateFolder() + "/QtProject.conf";
    QDir().mkpath(configuration);
    QTemporaryDir elsewhere;
    const QByteArray stored = "[FileDialog]\nlastVisited=file:///srv/stored\n";
    struct Case {
        Planted planted;
        QString readBack;  // what the panel finds on opening
    } cases[] = {
        {Planted::nothing, {}},
        {Planted::regularFile, "file:///srv/stored"},
        {Planted::linkToFile, {}},
        {Planted::danglingLink, {}},
        {Planted::fifo, {}},
        {Planted::linkToFifo, {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.planted));
        QFile::remove(copy);
        plant(c.planted, path, elsewhere, stored);
        UserSettings::adoptQtSettings();
        ASSERT_TRUE(settingsfile::waitForWrites());
        const QString visited = QStringLiteral("file:///home/round-%1").arg(++round);
        QString readBack;
        // As the panel reads and writes its state.
        ASSERT_TRUE(ends(
            [&] {
                QSettings qt(QSettings::UserScope, "QtProject");
                qt.beginGroup("FileDialog");
                readBack = qt.value("lastVisited").toString();
                qt.setValue("lastVisited", visited);
            },
            {path, elsewhere.filePath("pipe")}));
        EXPECT_EQ(readBack, c.readBack);
        UserSettings::keepQtSettings();
        ASSERT_TRUE(settingsfile::waitForWrites());
        const QFileInfo kept(path);
        EXPECT_TRUE(kept.isFile() && !kept.isSymLink());
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("FileDialog/lastVisited").toString(), visited);
        if (c.planted == Planted::linkToFile) {
            EXPECT_EQ(contentOf(elsewhere.filePath("target")), stored);
        }
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("missing")));
    }
}
