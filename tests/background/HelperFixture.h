/*
 * Runs a helper program as a child process in a temporary home and reports how it ended and what
 * it printed. A test can write the autostart entry into that home first, run the program with the
 * environment derived from the same folder, then read the entry back from the same path. The
 * folder is deleted with the home object, so the home must outlive the run and the reading of its
 * files.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrona::test {

// A throw-away home for helper processes: HOME and the XDG folders point into it, everything
// else (the session bus among it) is inherited.
struct HelperHome {
    QTemporaryDir dir;

    QString path(const QString& relative) const { return QDir(dir.path()).filePath(relative); }
    QString configHome() const { return path(QStringLiteral("config")); }
    QString autostartFolder() const { return path(QStringLiteral("config/autostart")); }
    QString entryPath() const { return path(QStringLiteral("config/autostart/app.veltrona.Veltrona.notifications.desktop")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        return env;
    }

    QByteArray entry() const
    {
        QFile file(entryPath());
        // A file that is missing or cannot be opened reads as empty bytes, the same as an empty
        // entry.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeEntry(const QByteArray& bytes) const
    {
        QDir().mkpath(autostartFolder());
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

struct Finished {
    bool exited = false;  // false: crashed or still running after the time limit
    int status = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs `program` to its end (at most `limitMs`) in `home`.
inline Finished runProgram(const QString& program, const QStringList& arguments, const HelperHome& home, int limitMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted(limitMs))
        return result;
    // The limit counts for the start and for the run separately, so a call may last up to twice
    // limitMs. A child past its limit is killed and waited for, its output is dropped, and the
    // result keeps exited false and status -1.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exited = process.exitStatus() == QProcess::NormalExit;
    result.status = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

}  // namespace veltrona::test
