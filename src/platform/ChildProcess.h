#pragma once

#include "platform/Errors.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace veltrona {

// A program could not be started.
class ProcessLaunchError final : public Error {
public:
    ProcessLaunchError(QString program, QString reason) : program_(std::move(program)), reason_(std::move(reason)) {}
    const QString& program() const { return program_; }
    QString description() const override;

private:
    QString program_;
    QString reason_;
};

// How a child process ended.
struct ChildExit {
    enum class Kind { exited, crashed, timedOut };
    Kind kind = Kind::exited;
    int status = 0;  // the exit status when `kind` is exited
};

// Runs `program` with `arguments`, sharing this process's environment, working folder and
// standard streams, and waits for it without blocking the event loop. A child still running
// after `timeout` is killed and reported as timed out. Throws ProcessLaunchError when it cannot
// be started.
QCoro::Task<ChildExit> runChildProcess(QString program, QStringList arguments, std::chrono::milliseconds timeout);

// Starts `program` on its own, not waiting for it and not keeping it as a child. False when it
// could not be started.
bool startDetachedProcess(const QString& program, const QStringList& arguments = {});

}  // namespace veltrona
