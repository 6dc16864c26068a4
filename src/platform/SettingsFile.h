#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <variant>

// Settings files in Qt's INI format, read and written without Qt's own file handling: QSettings
// opens whatever stands at the path (a pipe blocks it for good), follows links, and waits on a
// lock file beside it for as long as that lock looks taken. Here a file is read only when it is a
// regular file (a link is not followed, a pipe is not opened), and written on a thread of its own
// by an atomic rename that replaces whatever stood there, with no lock file. Qt's format is kept
// by letting QSettings parse and write copies in a private folder of this process.
namespace veltrona::settingsfile {

// One change to a settings file, in the order it was made.
struct Change {
    enum class Kind { set, remove, clear };
    Kind kind = Kind::set;
    QString key;
    QVariant value;
};

// Applies `change` to `values` as QSettings would: removing a key removes the keys under it
// ("a" removes "a/b"); removing the empty key clears everything.
void apply(QVariantMap& values, const Change& change);

// The keys and values of the settings file at `path`: empty when nothing (or something other
// than a regular file) stands there. A regular file larger than files::storedFileLimit is moved
// aside (".damaged" appended) and reads as empty. Thread-safe; never blocks on what stands at the
// path.
QVariantMap read(const QString& path);

// Queues `changes` for the file at `path`; a thread of the writer applies them to what the file
// then holds and writes it. Returns at once.
void write(const QString& path, QList<Change> changes);

// The changes queued for `path` and not yet written, in order.
QList<Change> pending(const QString& path);

// Waits until every queued change is written (or has failed). Whether the last write of `path`
// succeeded.
bool waitForWrites(const QString& path = {});

// The folder, private to this process, in which copies are parsed and written.
QString privateFolder();

// Queues a copy of the file at `from` (a regular file or nothing, as `read` sees it) to `to`,
// written atomically; nothing at `from` leaves `to` as it is.
void copy(const QString& from, const QString& to);

}  // namespace veltrona::settingsfile
