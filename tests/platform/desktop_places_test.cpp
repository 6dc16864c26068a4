// The desktop places the settings reach through the platform layer: the autostart folder shown in
// the file manager, and the user's settings file.
#include "platform/AppIdentity.h"
#include "platform/Autostart.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

TEST(DesktopPlaces, TheAutostartFolderIsMadeThenShownThroughTheFolderOpener)
{
    struct Case {
        const char* name;
        bool accepts;
    };
    for (const Case c : {Case{"opener accepts", true}, Case{"opener refuses", false}}) {
        SCOPED_TRACE(c.name);
        QDir(AutostartEntry::folder()).removeRecursively();
        QList<QUrl> opened;
        desktop::setFolderOpener([&](const QUrl& url) {
            opened.append(url);
            return c.accepts;
        });
        EXPECT_EQ(AutostartEntry::openFolder(), c.accepts);
        EXPECT_TRUE(QFileInfo(AutostartEntry::folder()).isDir());
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first(), QUrl::fromLocalFile(AutostartEntry::folder()));
        EXPECT_EQ(opened.first().toLocalFile(),
                  QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart");
    }
    desktop::setFolderOpener({});
}

// A folder that cannot be made is not shown: a file stands where it goes.
TEST(DesktopPlaces, AFolderThatCannotBeMadeIsNotShown)
{
    QDir(AutostartEntry::folder()).removeRecursively();
    QDir().mkpath(QFileInfo(AutostartEntry::folder()).path());
    QFile blocker(AutostartEntry::folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    int calls = 0;
    desktop::setFolderOpener([&](const QUrl&) {
        ++calls;
        return true;
    });
    EXPECT_FALSE(AutostartEntry::openFolder());
    EXPECT_EQ(calls, 0);
    desktop::setFolderOpener({});
    QFile::remove(AutostartEntry::folder());
}

TEST(DesktopPlaces, TheSettingsFileIsNamedAfterTheApplicationAndReadBack)
{
    EXPECT_EQ(UserSettings::filePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/"
                                            + applicationIdentifier() + ".conf");
    {
        UserSettings settings;
        settings.clear();
        settings.setValue("mailDisplay", "sidePeak");
        // Written off the calling thread: waited for here.
        settings.sync();
    }
    EXPECT_TRUE(QFileInfo::exists(UserSettings::filePath()));
    EXPECT_EQ(UserSettings().value("mailDisplay").toString(), QStringLiteral("sidePeak"));
    UserSettings().clear();
}

// A settings file larger than any the program writes would hold the window back while it is
// read: it is moved aside before QSettings opens it, and the settings start afresh.
TEST(DesktopPlaces, ASettingsFileOverTheSizeLimitIsSetAside)
{
    const QString path = UserSettings::filePath();
    EXPECT_EQ(UserSettings::expectedFilePath(), path);
    const QString aside = path + ".damaged";
    QDir().mkpath(QFileInfo(path).path());
    struct Case {
        qint64 size;
        bool setAside;
    } cases[] = {{files::storedFileLimit, false}, {files::storedFileLimit + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QFile::remove(aside);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[General]\nmailDisplay=sidePeak\n");
            ASSERT_TRUE(file.resize(c.size));  // sparse: no room taken on disk
        }
        const QString shown = UserSettings().value("mailDisplay").toString();
        EXPECT_EQ(shown, c.setAside ? QString() : QStringLiteral("sidePeak"));
        EXPECT_EQ(QFileInfo(aside).size(), c.setAside ? c.size : 0);
        QFile::remove(path);
    }
    QFile::remove(aside);
    UserSettings().clear();
}

// A symbolic link in the settings file's place is never followed, neither to read nor to write:
// the file written replaces it, and what it named stays as it was (or missing).
TEST(DesktopPlaces, ALinkInTheSettingsFilesPlaceIsReplacedNeverFollowed)
{
    const QString path = UserSettings::filePath();
    QDir().mkpath(QFileInfo(path).path());
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("other.conf");
    const QString missing = elsewhere.filePath("missing/created.conf");
    struct Case {
        const char* name;
        QString linkTo;
        bool plantedWhileOpen;  // the link comes after the file was read
    } cases[] = {
        {"a link to another file", target, false},
        {"a link to a missing path", missing, false},
        {"a link to itself", path, false},
        {"a link to another file, planted meanwhile", target, true},
        {"a link to a missing path, planted meanwhile", missing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[General]\nmailDisplay=compact\n");
        }
        if (!c.plantedWhileOpen) {
            ASSERT_TRUE(QFile::link(c.linkTo, path));
        }
        {
            UserSettings settings;
            EXPECT_EQ(settings.value("mailDisplay").toString(), QString());
            if (c.plantedWhileOpen) {
                QFile::remove(path);
                ASSERT_TRUE(QFile::link(c.linkTo, path));
            }
            settings.setValue("mailDisplay", "sidePeak");
            settings.sync();
        }
        const QFileInfo written(path);
        EXPECT_FALSE(written.isSymLink());
        EXPECT_TRUE(written.isFile());
        EXPECT_EQ(UserSettings().value("mailDisplay").toString(), QStringLiteral("sidePeak"));
        QFile original(target);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), QByteArray("[General]\nmailDisplay=compact\n"));
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).path()));
    }
    QFile::remove(path);
    UserSettings().clear();
}
