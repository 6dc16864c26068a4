#include "platform/Files.h"
#include "store/ConversationCache.h"

#include <QDir>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

TEST(Files, PrivateFoldersAndAtomicWrites)
{
    QTemporaryDir root;
    const QString nested = root.path() + "/a/b/c";
    files::ensurePrivateFolder(nested);
    for (const QString& path : {root.path() + "/a", root.path() + "/a/b", nested}) {
        QFileInfo info(path);
        EXPECT_TRUE(info.isDir()) << path.toStdString();
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::ExeOther), 0)
            << path.toStdString();
    }
    const QString file = nested + "/x.json";
    files::writeAtomically(file, "one");
    files::writeAtomically(file, "two");
    EXPECT_EQ(files::readIfExists(file), QByteArray("two"));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(files::readIfExists(nested + "/missing").has_value());
}

TEST(ConversationCache, AccountKey)
{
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
