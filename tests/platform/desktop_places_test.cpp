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
