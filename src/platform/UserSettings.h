#pragma once

#include <QSettings>
#include <QString>

namespace veltrona {

// The user's settings of the window ("veltronaAppearance", "mailDisplay", ...): one file named
// after the application id in the user's configuration folder
// (~/.config/app.veltrona.Veltrona.conf), the same whatever name the program was started under.
// Values are read from Qt's in-memory copy of the file; a write reaches the file when the object
// goes (or on sync()). A file larger than files::storedFileLimit is moved aside (".damaged"
// appended) before it is read. A symbolic link in the file's place is removed before the file is
// read or written, never followed: the written file replaces it.
class UserSettings : public QSettings {
public:
    UserSettings();
    ~UserSettings() override;

    // QSettings::sync with the rule on links.
    void sync();

    // Where the file lives, for tests and diagnostics.
    static QString filePath();
    // The same place, computed without reading the file.
    static QString expectedFilePath();

protected:
    bool event(QEvent* event) override;
};

}  // namespace veltrona
