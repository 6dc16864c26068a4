/*
 * Runs a child process as a coroutine: first waits for it to start or fail, then for its end or
 * the time-out. A failed start is thrown, while the other endings come back as a ChildExit.
 */
#include "platform/ChildProcess.h"

#include "platform/WakeSignal.h"

#include <QCoroProcess>
#include <QProcess>

#include <memory>

namespace veltrona {

QString ProcessLaunchError::description() const
{
    QString text = QStringLiteral("Impossible de lancer « %1 ».").arg(program_);
    if (!reason_.isEmpty())
        text += QLatin1Char(' ') + reason_;
    return text;
}

namespace {

// A child that shares this process's environment, working folder and standard streams.
void prepare(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
}

}  // namespace

// The arguments are taken by value because the coroutine outlives the caller's expression;
// references could dangle after the first suspension.
QCoro::Task<ChildExit> runChildProcess(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    auto process = std::make_unique<QProcess>();
    prepare(*process, program, arguments);
    // Started or failed to start: either ends the wait. (QCoro's own start would only notice a
    // program that cannot be executed at its time-out.)
    bool started = false;
    {
        WakeSignal settled;
        QObject::connect(process.get(), &QProcess::started, [&started, &settled] {
            started = true;
            settled.notify();
        });
        QObject::connect(process.get(), &QProcess::errorOccurred, [&settled] { settled.notify(); });
        process->start();
        // start() may already have settled the matter before it returns; waiting is needed only
        // while the state is still Starting.
        if (process->state() == QProcess::Starting)
            co_await settled.wait();
        // The handlers refer to `settled`, which ends with this block. A later error, such as a
        // crash, must not reach them.
        process->disconnect();
    }
    if (!started)
        throw ProcessLaunchError(program, process->errorString());

    ChildExit result;
    const bool finished = co_await qCoro(process.get()).waitForFinished(timeout);
    if (!finished) {
        process->kill();
        // Gives the killed child up to five seconds to go without blocking the event loop, before
        // the QProcess is destroyed. The answer is ignored: the result is a time-out either way.
        co_await qCoro(process.get()).waitForFinished(std::chrono::seconds(5));
        result.kind = ChildExit::Kind::timedOut;
        co_return result;
    }
    // A crash has no meaningful exit code, so `status` stays 0; callers must look at `kind` first.
    if (process->exitStatus() != QProcess::NormalExit) {
        result.kind = ChildExit::Kind::crashed;
        co_return result;
    }
    result.status = process->exitCode();
    co_return result;
}

bool startDetachedProcess(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

}  // namespace veltrona
