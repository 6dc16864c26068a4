// The role comes from the running program's own file name, as the kernel reports it.
#include "HelperFixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using veltrona::test::HelperHome;
using veltrona::test::runProgram;

namespace {

enum class Place { copy, hardLink, symbolicLink };

// Puts `source` into the home's "bin" folder under `name`.
QString place(const HelperHome& home, const QString& source, const QString& name, Place how)
{
    QDir().mkpath(home.path(QStringLiteral("bin")));
    const QString target = home.path(QStringLiteral("bin/") + name);
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    switch (how) {
    case Place::copy:
        EXPECT_TRUE(QFile::copy(source, target));
        break;
    case Place::hardLink:
        EXPECT_EQ(::link(from.constData(), to.constData()), 0);
        break;
    case Place::symbolicLink:
        EXPECT_EQ(::symlink(from.constData(), to.constData()), 0);
        break;
    }
    return target;
}

}  // namespace

TEST(ProgramIdentity, TheFileNameAloneNamesTheProgram)
{
    const QString probe = QStringLiteral(identity_probe_PATH);
    struct Case {
        const char* name;
        Place how;
        const char* identifier;
    } cases[] = {
        {"veltrona-notifications", Place::copy, "app.veltrona.Veltrona.notifications"},
        {"veltrona-notifications", Place::hardLink, "app.veltrona.Veltrona.notifications"},
        {"veltrona", Place::copy, "app.veltrona.Veltrona"},
        {"Veltrona-Notifications", Place::copy, "none"},  // letter case matters
        {"veltrona-notifications.bak", Place::copy, "none"},
        // A symbolic link is its target: the probe's own name.
        {"veltrona-notifications", Place::symbolicLink, "none"},
    };
    for (const Case& c : cases) {
        HelperHome home;
        const QString program = place(home, probe, QString::fromLatin1(c.name), c.how);
        const auto finished = runProgram(program, {}, home);
        if (!finished.exited) {
            ADD_FAILURE() << c.name << ": did not exit";
            continue;
        }
        EXPECT_EQ(finished.output.trimmed(), QByteArray(c.identifier)) << c.name;
    }
}

#ifdef VELTRONA_EXECUTABLE_PATH
// The real program under the helper's name, hard-linked or copied, answers the helper's command
// line. (Which names make the window is the probe's table above and the launch decision's own.)
TEST(ProgramIdentity, TheRealProgramTakesItsRoleFromItsName)
{
    const QString veltrona = QStringLiteral(VELTRONA_EXECUTABLE_PATH);
    const QStringList statusCommand{QStringLiteral("--notification-service"), QStringLiteral("status")};
    struct Case {
        const char* name;
        Place how;
    } cases[] = {
        {"veltrona-notifications", Place::hardLink},
        {"veltrona-notifications", Place::copy},
    };
    for (const Case& c : cases) {
        HelperHome home;
        const QString program = place(home, veltrona, QString::fromLatin1(c.name), c.how);
        const auto finished = runProgram(program, statusCommand, home);
        if (!finished.exited) {
            ADD_FAILURE() << c.name << ": did not exit";
            continue;
        }
        EXPECT_EQ(finished.status, 0) << c.name;
        EXPECT_TRUE(finished.output.isEmpty()) << c.name;
    }
    // The build tree's copy beside the program is the helper.
    HelperHome home;
    const QString sibling = QFileInfo(veltrona).absolutePath() + QStringLiteral("/veltrona-notifications");
    const auto finished = runProgram(sibling, {QStringLiteral("--notification-service"), QStringLiteral("Status")}, home);
    EXPECT_TRUE(finished.exited);
    EXPECT_EQ(finished.status, 64);
}
#endif
