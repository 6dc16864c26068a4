#pragma once

#include "platform/SettingsFile.h"

#include <QAnyStringView>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace veltrona {

// The user's settings of the window ("veltronaAppearance", "mailDisplay", ...): one file in Qt's
// INI format named after the application id in the user's configuration folder
// (~/.config/app.veltrona.Veltrona.conf), the same whatever name the program was started under.
// An object reads the file when made (with the changes still on their way to it); the changes
// made through it go to the file when it goes (or on sync()), written on a thread of their own so
// that the window never waits for the disk. Whatever stands in the file's place other than a
// regular file (a symbolic link, a pipe) reads as no settings and is replaced by the next write,
// never followed nor opened; a file larger than files::storedFileLimit is moved aside (".damaged"
// appended) and reads as no settings. No lock file is used: one window runs per home.
class UserSettings {
public:
    UserSettings();
    ~UserSettings();
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    QVariant value(QAnyStringView key, const QVariant& defaultValue = {}) const;
    bool contains(QAnyStringView key) const;
    void setValue(QAnyStringView key, const QVariant& value);
    // Removes the key and the keys under it.
    void remove(QAnyStringView key);
    void clear();

    // Hands the changes made so far to the writer and waits until they are in the file: for tests
    // and the end of the program, never for the window.
    void sync();
    // QSettings::AccessError after a write that failed (as sync() saw it), else NoError.
    QSettings::Status status() const { return status_; }
    QString fileName() const { return path_; }

    // Where the file lives.
    static QString filePath();
    // The same place (kept for the callers that ask before any settings exist).
    static QString expectedFilePath();

    // Qt's own settings (the file panel's "QtProject.conf") go to this process's private folder,
    // so that Qt never reads nor writes through what stands in the configuration folder; the
    // user's copy there is read in at once (when it is a regular file) and written back with
    // keepQtSettings(). Once, before the first panel is made.
    static void adoptQtSettings();
    // Writes Qt's settings back to the configuration folder, replacing whatever stands there.
    // Returns at once.
    static void keepQtSettings();

private:
    void flush();

    QString path_;
    QVariantMap values_;
    QList<settingsfile::Change> changes_;
    QSettings::Status status_ = QSettings::NoError;
};

}  // namespace veltrona
