/*
 * Writes, reads and removes the desktop entry that starts a program at login, and judges from the
 * file whether it would work. Nothing is cached: each status() reads the entry again. A program
 * path passes through two layers of escaping, Exec quoting inside and string escapes outside.
 * enable() applies them through execValue(); status() undoes them in reverse order, the string
 * escapes in readEntry() and the quoting in programOfExec(), so a change to one side needs its
 * match on the other.
 */
#include "platform/Autostart.h"

#include "platform/Desktop.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace veltrona {

namespace {

// Undoes the escapes of a desktop-entry string value (\s \n \t \r \\).
QString unescapeString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        // An unknown escape loses its backslash and keeps the character; "\\" becomes one
        // backslash by this same path.
        default: out += next; break;
        }
    }
    return out;
}

// Works in one pass over the input, so the backslashes it adds are not escaped again.
QString escapeString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group, values unescaped; later duplicates are ignored.
QHash<QString, QString> readEntry(const QByteArray& bytes)
{
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        // Trimming also drops the "\r" of a file with Windows line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the main group, so an Exec in an action's group is not
            // taken for the entry's own.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Trims before unescaping, so that a space written as "\s" at either end of the value
        // survives.
        if (!keys.contains(key))
            keys.insert(key, unescapeString(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

// A missing key reads as an empty string, which is neither true nor false here. An entry without
// Hidden or X-GNOME-Autostart-enabled therefore counts as switched on.
bool isTrue(const QHash<QString, QString>& keys, const char* key)
{
    return keys.value(QLatin1String(key)) == QLatin1String("true");
}

bool isFalse(const QHash<QString, QString>& keys, const char* key)
{
    return keys.value(QLatin1String(key)) == QLatin1String("false");
}

// Directories usually carry the execute permission as well, hence the test for a plain file.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

}  // namespace

AutostartEntry::AutostartEntry(QString name, QString program, QString title)
    : name_(std::move(name)), program_(std::move(program)), title_(std::move(title))
{
}

QString AutostartEntry::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/autostart");
}

bool AutostartEntry::openFolder()
{
    const QString path = folder();
    if (!QDir().mkpath(path))
        return false;
    return desktop::openFolder(path);
}

QString AutostartEntry::path() const
{
    return folder() + QLatin1Char('/') + name_ + QLatin1String(".desktop");
}

// The order of the checks decides the answer: a program that cannot be found outranks a missing
// entry, and an entry whose program is gone reports notFound even when the user has switched it
// off.
AutostartEntry::Status AutostartEntry::status() const
{
    if (!isExecutableFile(program_))
        return Status::notFound;
    std::optional<QByteArray> bytes;
    try {
        bytes = files::readIfExists(path());
    } catch (const FileError&) {
        // An entry nobody can read cannot start anything either.
        return Status::notFound;
    }
    if (!bytes)
        return Status::notRegistered;
    const QHash<QString, QString> keys = readEntry(*bytes);
    // An entry whose program moved away would fail at login: it does not count as enabled.
    const std::optional<QString> program = programOfExec(keys.value(QStringLiteral("Exec")));
    if (!program || !isExecutableFile(*program))
        return Status::notFound;
    if (isTrue(keys, "Hidden") || isFalse(keys, "X-GNOME-Autostart-enabled"))
        return Status::requiresApproval;
    return Status::enabled;
}

void AutostartEntry::enable() const
{
    // Refuses before writing, so an existing entry stays untouched. The check sets no errno of its
    // own, hence the fixed ENOENT as the reason.
    if (!isExecutableFile(program_))
        throw FileError(FileError::Kind::Read, program_, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Both values go in through a single arg() call. With chained calls, a "%2" inside the title
    // would be taken for the second placeholder.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=%1\n"
                             "Exec=%2\n"
                             "Terminal=false\n"
                             "NoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(escapeString(title_), execValue(program_));
    files::writeAtomically(path(), text.toUtf8());
}

void AutostartEntry::remove() const
{
    const QByteArray native = QFile::encodeName(path());
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw FileError(FileError::Kind::Write, path(), QString::fromLocal8Bit(std::strerror(errno)));
}

// For the path /opt/My App/a$b the space and the "$" call for quotes, giving "/opt/My App/a\$b";
// the string escapes then double the backslash, and the file holds "/opt/My App/a\\$b".
QString AutostartEntry::execValue(const QString& program)
{
    // Exec arguments with reserved characters go in double quotes, where " ` $ and \ take a
    // backslash; "%" is a field code everywhere and doubles. The whole value is then a string
    // value, whose own escapes apply on top.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = false;
    for (const QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    if (needsQuotes) {
        quoted += QLatin1Char('"');
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = program;
    }
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    // Must come last, because the backslashes added by the quoting need escaping too.
    return escapeString(quoted);
}

// The reverse of execValue() after readEntry(): "/opt/My App/a\$b" --flag gives /opt/My App/a$b,
// and the arguments after it are ignored.
std::optional<QString> AutostartEntry::programOfExec(const QString& value)
{
    // `value` has its string escapes undone already; read the first argument.
    QString program;
    qsizetype i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    // True only while inside the quotes; still true after the loop, it means the closing quote is
    // missing.
    bool quoted = false;
    if (i < value.size() && value.at(i) == QLatin1Char('"')) {
        quoted = true;
        ++i;
    }
    for (; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted && c == QLatin1Char('"')) {
            quoted = false;
            break;
        }
        if (!quoted && c.isSpace())
            break;
        // Only inside quotes does a backslash escape the next character; outside it stands for
        // itself.
        if (quoted && c == QLatin1Char('\\') && i + 1 < value.size()) {
            program += value.at(++i);
            continue;
        }
        // "%%" yields one "%"; a single "%" before another character is kept.
        if (c == QLatin1Char('%') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('%'))
            ++i;
        program += c;
    }
    if (quoted || program.isEmpty())
        return std::nullopt;
    return program;
}

}  // namespace veltrona
