#pragma once

#include <QString>

#include <optional>

namespace veltrona {

// A program's entry in the user's autostart folder ($XDG_CONFIG_HOME/autostart), the desktop's
// way of starting a program at login.
class AutostartEntry {
public:
    // The values travel as exit statuses of the helper's command line: keep them.
    enum class Status {
        notRegistered = 0,     // no entry
        enabled = 1,           // the entry starts the program at login
        requiresApproval = 2,  // the entry is there but the user switched it off
        notFound = 3,          // the program the entry should start cannot be found
    };

    // `name` is the entry's file name without ".desktop"; `program` the absolute path the entry
    // starts (empty when unknown); `title` the entry's display name.
    AutostartEntry(QString name, QString program, QString title);

    static QString folder();
    // Shows the autostart folder (made first when missing) in the file manager: the place where
    // the user switches programs started at login on and off. Answers whether it was opened.
    static bool openFolder();
    QString path() const;

    Status status() const;
    // Writes an enabled entry for the program. Throws FileError.
    void enable() const;
    // Removes the entry; a missing entry is no error. Throws FileError.
    void remove() const;

    // The desktop-entry forms of an Exec program path (quoted and escaped as the format asks),
    // and the program of an Exec value. Exposed for tests.
    static QString execValue(const QString& program);
    static std::optional<QString> programOfExec(const QString& value);

private:
    QString name_;
    QString program_;
    QString title_;
};

}  // namespace veltrona
