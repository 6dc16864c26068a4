/*
 * Checks how a program path is quoted into an Exec value and read back from one, and which status
 * an entry reports as its program and its file come and go. The two table tests work on strings
 * alone; the others use real paths, because a missing program changes the status.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

TEST(Autostart, ExecValuesReadBackAsTheSameProgram)
{
    // Two escapings add up: a reserved character inside the quotes gets a backslash, and that
    // backslash is doubled for the desktop file's string syntax. So a dollar sign ends up behind
    // two backslashes and one backslash becomes four, while a percent sign is doubled because a
    // single one would start a field code.
    struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/veltrona-notifications", "/usr/bin/veltrona-notifications"},
        {"/home/a b/veltrona-notifications", "\"/home/a b/veltrona-notifications\""},
        {"/opt/100%/x", "\"/opt/100%%/x\""},
        {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
        {"/opt/quote\"d/x", "\"/opt/quote\\\\\"d/x\""},
        {"/opt/back\\slash/x", "\"/opt/back\\\\\\\\slash/x\""},
        {"/opt/tick`/x", "\"/opt/tick\\\\`/x\""},
    };
    for (const Case& c : cases) {
        const QString program = QString::fromUtf8(c.program);
        const QString exec = AutostartEntry::execValue(program);
        EXPECT_EQ(exec, QString::fromUtf8(c.exec)) << c.program;
    }
}

TEST(Autostart, EntriesKeepOddProgramPaths)
{
    // Written and read through the file, as the session's autostart would read it.
    QTemporaryDir dir;
    for (const char* name : {"plain", "with space", "per%cent", "dollar$sign", "quo\"te", "back\\slash", "line\nbreak"}) {
        const QString folder = dir.path() + QLatin1Char('/') + QString::fromUtf8(name);
        const QString program = folder + QStringLiteral("/veltrona-notifications");
        QFile file(program);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << program.toStdString();
            continue;
        }
        file.close();
        // Opening the file creates it without the execute bit, which a program needs.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const AutostartEntry entry(QStringLiteral("test-entry"), program, QStringLiteral("Test"));
        entry.enable();
        EXPECT_EQ(entry.status(), AutostartEntry::Status::enabled) << name;
        entry.remove();
        EXPECT_EQ(entry.status(), AutostartEntry::Status::notRegistered) << name;
    }
}

TEST(Autostart, ProgramOfExec)
{
    // These values have the file's own escaping already undone, so one backslash before a quote is
    // enough here. A quote left open or an empty value gives no program at all.
    struct Case {
        const char* value;
        std::optional<QString> program;
    } cases[] = {
        {"/usr/bin/x --flag", QStringLiteral("/usr/bin/x")},
        {"  /usr/bin/x", QStringLiteral("/usr/bin/x")},
        {"\"/a b/x\" %U", QStringLiteral("/a b/x")},
        {"\"/a \\\"b/x\"", QStringLiteral("/a \"b/x")},
        {"\"/unterminated", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutostartEntry::programOfExec(QString::fromUtf8(c.value)), c.program) << c.value;
}

TEST(Autostart, AMissingProgramIsNotFoundAndCannotBeRegistered)
{
    const AutostartEntry entry(QStringLiteral("test-missing"), QStringLiteral("/nonexistent/x"), QStringLiteral("Test"));
    EXPECT_EQ(entry.status(), AutostartEntry::Status::notFound);
    // A refused registration must also leave no entry file behind.
    EXPECT_ANY_THROW(entry.enable());
    EXPECT_FALSE(QFile::exists(entry.path()));
    const AutostartEntry unknown(QStringLiteral("test-unknown"), QString(), QStringLiteral("Test"));
    EXPECT_EQ(unknown.status(), AutostartEntry::Status::notFound);
}
