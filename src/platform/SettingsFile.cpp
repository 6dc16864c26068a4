/*
 * Keeps settings in INI files, with QSettings working only on private copies of them. Changes are
 * queued as jobs, and a single writer thread applies each job to the file's current values and
 * replaces the file atomically. Reading lays the queued changes over the file's values, so a
 * caller sees its own change before it is on disk. The writer's mutex guards the queue and the
 * cache of parsed files has its own; where both are held, the writer's is taken first.
 */
#include "platform/SettingsFile.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrona::settingsfile {

namespace {

// Either a list of changes to `path` or, with `copyFrom` set, a copy of that whole file onto it.
struct Job {
    QString path;
    QList<Change> changes;
    QString copyFrom;  // set for a copy
};

struct Writer {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;  // the first is being written while `running`
    // True from the job that starts the writer until the writer finds the queue empty; both
    // switches happen under `mutex`.
    bool running = false;
    bool waitsAtExit = false;
    std::map<QString, bool> lastWriteSucceeded;
};

Writer& writer()
{
    static Writer instance;
    return instance;
}

// One thread, so that writes land in the order they were made; never the global pool, where a
// slow task could hold them back.
QThreadPool& writerThread()
{
    // Never deleted, so no destructor waits on this pool while the process's statics are being
    // torn down.
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

// Values stand for the file only while its device, inode, size and modification time all equal
// `version`.
struct Parsed {
    files::FileVersion version;
    QVariantMap values;
};

std::mutex& parsedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, Parsed>& parsedFiles()
{
    static std::map<QString, Parsed> files;
    return files;
}

// The bytes of the regular file at `path`, with its version; nothing when anything else (or
// nothing) stands there. The descriptor is opened before the type is known: without following a
// link, and without waiting for a writer, should it be a pipe.
std::optional<QByteArray> readRegular(const QString& path, files::FileVersion* version = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    // Asked of the open descriptor, not the path, so the check and the reading concern the same
    // file even if the path is replaced in between.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (static_cast<qint64>(status.st_size) > files::storedFileLimit) {
        ::close(fd);
        // Far larger than any settings the program writes: set aside as damaged, and the
        // settings start afresh.
        try {
            files::renameIfExists(path, path + QStringLiteral(".damaged"));
        } catch (const FileError&) {
        }
        return std::nullopt;
    }
    // Taken before the bytes are read: a file changed during the reading then shows another
    // version next time and is parsed again. The time is in nanoseconds, so 2 s and 5 ns give
    // 2000000005.
    if (version)
        *version = {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
                    static_cast<qint64>(status.st_size),
                    static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || bytes.size() + got > files::storedFileLimit)
            break;
        bytes.append(chunk, static_cast<qsizetype>(got));
    }
    ::close(fd);
    return bytes;
}

QString copyName()
{
    // Atomic, because callers' threads and the writer thread make copies at the same time; the
    // names run copy-0.conf, copy-1.conf and so on.
    static std::atomic<quint64> next{0};
    return privateFolder() + QStringLiteral("/copy-%1.conf").arg(next++);
}

void removeCopy(const QString& copy)
{
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral(".lock"));
}

QVariantMap parse(const QByteArray& bytes)
{
    QVariantMap values;
    if (privateFolder().isEmpty())
        return values;
    const QString copy = copyName();
    {
        // The inner scope closes the file, which flushes Qt's write buffer before QSettings opens
        // the copy.
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
            return values;
    }
    {
        const QSettings settings(copy, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
    }
    removeCopy(copy);
    return values;
}

// The reverse of `parse`, but it throws when it fails, so that `perform` gives up before it
// touches the real file.
QByteArray serialised(const QVariantMap& values)
{
    if (privateFolder().isEmpty())
        throw FileError(FileError::Kind::Write, QDir::tempPath(), ENOENT);
    const QString copy = copyName();
    QSettings::Status status;
    {
        QSettings settings(copy, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        // Written out now, so that `status` tells how the writing went; left to the destructor, an
        // error would go unseen.
        settings.sync();
        status = settings.status();
    }
    const std::optional<QByteArray> bytes = status == QSettings::NoError ? readRegular(copy) : std::nullopt;
    removeCopy(copy);
    // QSettings creates no file when nothing was set, so a missing copy is right for an empty map,
    // which becomes empty bytes, and an error for any other.
    if (!bytes && (status != QSettings::NoError || !values.isEmpty()))
        throw FileError(FileError::Kind::Write, copy);
    return bytes.value_or(QByteArray());
}

QVariantMap readValues(const QString& path)
{
    files::FileVersion version;
    const std::optional<QByteArray> bytes = readRegular(path, &version);
    // Held through the parsing, so two threads reading the same changed file parse it once.
    std::lock_guard lock(parsedMutex());
    if (!bytes) {
        parsedFiles().erase(path);
        return {};
    }
    // Read again at every use, parsed again only when it changed.
    if (const auto known = parsedFiles().find(path); known != parsedFiles().end() && known->second.version == version)
        return known->second.values;
    QVariantMap values = parse(*bytes);
    parsedFiles()[path] = {version, values};
    return values;
}

// Runs on the writer thread without the writer's lock, so callers can queue and read the queue
// during the disk work. Failures become false, since an exception must not leave a pool task. A
// copy whose source cannot be read writes nothing and still counts as done.
bool perform(const Job& job)
{
    try {
        if (!job.copyFrom.isEmpty()) {
            if (const std::optional<QByteArray> bytes = readRegular(job.copyFrom))
                files::writeAtomically(job.path, *bytes);
            return true;
        }
        // Starts from what the file holds now, not from what the caller saw when it queued the
        // change.
        QVariantMap values = readValues(job.path);
        for (const Change& change : job.changes)
            apply(values, change);
        // The rename replaces whatever stood at the path (a link, a pipe) without following it.
        files::writeAtomically(job.path, serialised(values));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void drain()
{
    Writer& w = writer();
    for (;;) {
        Job job;
        {
            std::lock_guard lock(w.mutex);
            if (w.jobs.empty()) {
                // Cleared under the same lock as the check for an empty queue: `enqueue` either
                // adds its job before the check, or sees false and starts a new drain. Otherwise a
                // job could be left with no one to write it.
                w.running = false;
                w.idle.notify_all();
                return;
            }
            // Copied but left at the front until written, so that `read` still lays its changes
            // over a file that may not have them yet. If the file already has them, applying them
            // again gives the same values.
            job = w.jobs.front();
        }
        const bool written = perform(job);
        std::lock_guard lock(w.mutex);
        w.jobs.pop_front();
        w.lastWriteSucceeded[job.path] = written;
    }
}

void enqueue(Job job)
{
    Writer& w = writer();
    bool waitAtExit = false;
    {
        std::lock_guard lock(w.mutex);
        w.jobs.push_back(std::move(job));
        if (!w.running) {
            w.running = true;
            writerThread().start(drain);
        }
        const QCoreApplication* application = QCoreApplication::instance();
        // Registered once, and only from the application's own thread. Qt runs the routine when
        // the application object is destroyed.
        if (!w.waitsAtExit && application && QThread::currentThread() == application->thread()) {
            w.waitsAtExit = true;
            waitAtExit = true;
        }
    }
    // What was changed last reaches the disk before the program ends.
    if (waitAtExit)
        qAddPostRoutine([] { waitForWrites(); });
}

}  // namespace

// Shared by the writer and by `read`, so that the values a caller sees ahead of the write match
// those the file will get.
void apply(QVariantMap& values, const Change& change)
{
    switch (change.kind) {
    case Change::Kind::set:
        values.insert(change.key, change.value);
        return;
    case Change::Kind::clear:
        values.clear();
        return;
    case Change::Kind::remove:
        if (change.key.isEmpty()) {
            values.clear();
            return;
        }
        values.remove(change.key);
        // The slash keeps neighbours apart: removing "window" also removes "window/size" but
        // leaves "windowed". The map is sorted, so the group's keys stand together from the lower
        // bound on.
        const QString group = change.key + QLatin1Char('/');
        for (auto it = values.lowerBound(group); it != values.end() && it.key().startsWith(group);)
            it = values.erase(it);
        return;
    }
}

QVariantMap read(const QString& path)
{
    Writer& w = writer();
    // Under the writer's lock: a write that lands meanwhile is either in the file or still
    // among the pending changes, never in neither.
    std::lock_guard lock(w.mutex);
    QVariantMap values = readValues(path);
    // In queue order, so that the later of two changes to one key wins, as it will in the file.
    for (const Job& job : w.jobs)
        if (job.path == path && job.copyFrom.isEmpty())
            for (const Change& change : job.changes)
                apply(values, change);
    return values;
}

// Returns before anything reaches the disk; `waitForWrites` with the same path tells how it went.
void write(const QString& path, QList<Change> changes)
{
    if (!changes.isEmpty())
        enqueue({path, std::move(changes), {}});
}

QList<Change> pending(const QString& path)
{
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    QList<Change> changes;
    for (const Job& job : w.jobs)
        if (job.path == path)
            changes += job.changes;
    return changes;
}

// Waits for the whole queue, whichever path is given, and then answers for the last job on `path`:
// a later success hides an earlier failure, and a path never written answers true. It must not be
// called on the writer thread, which would wait for itself.
bool waitForWrites(const QString& path)
{
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&] { return !w.running; });
    if (path.isEmpty())
        return true;
    const auto last = w.lastWriteSucceeded.find(path);
    return last == w.lastWriteSucceeded.end() || last->second;
}

QString privateFolder()
{
    // Created at first use, open to this user only, and removed with its contents at exit. A
    // failed creation is not tried again: the answer then stays empty for the life of the process.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/veltrona-settings-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

// Goes through the same queue, so it copies `from` as the writes queued before it leave it.
void copy(const QString& from, const QString& to)
{
    enqueue({to, {}, from});
}

}  // namespace veltrona::settingsfile
