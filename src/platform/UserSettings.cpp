/*
 * Serves settings from a map in memory and records the changes made to it. Each mutator applies
 * one Change to the map, so later reads see it at once, and appends it to a list that flush()
 * hands to the file's writer in order. Changes travel rather than the whole map, so the writer can
 * apply them to whatever the file holds by then. Qt's own settings file is copied into this
 * process's private folder and back separately.
 */
#include "platform/UserSettings.h"

#include "platform/AppIdentity.h"

#include <QDir>
#include <QStandardPaths>

namespace veltrona {

namespace {

QString configurationFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// What QFileDialog names its file in Qt 6 ("QtProject" as organisation, no application).
QString qtSettingsName()
{
    return QStringLiteral("/QtProject.conf");
}

}  // namespace

// path_ must stay declared before values_: members are initialised in declaration order, and the
// read needs the path.
UserSettings::UserSettings() : path_(filePath()), values_(settingsfile::read(path_)) {}

UserSettings::~UserSettings()
{
    flush();
}

QVariant UserSettings::value(QAnyStringView key, const QVariant& defaultValue) const
{
    return values_.value(key.toString(), defaultValue);
}

bool UserSettings::contains(QAnyStringView key) const
{
    return values_.contains(key.toString());
}

void UserSettings::setValue(QAnyStringView key, const QVariant& value)
{
    settingsfile::Change change{settingsfile::Change::Kind::set, key.toString(), value};
    settingsfile::apply(values_, change);
    changes_.append(std::move(change));
}

void UserSettings::remove(QAnyStringView key)
{
    settingsfile::Change change{settingsfile::Change::Kind::remove, key.toString(), {}};
    settingsfile::apply(values_, change);
    changes_.append(std::move(change));
}

void UserSettings::clear()
{
    settingsfile::Change change{settingsfile::Change::Kind::clear, {}, {}};
    settingsfile::apply(values_, change);
    changes_.append(std::move(change));
}

void UserSettings::flush()
{
    // The exchange empties the list, so the destructor's flush after a sync() does not send the
    // same changes twice.
    settingsfile::write(path_, std::exchange(changes_, {}));
}

void UserSettings::sync()
{
    flush();
    status_ = settingsfile::waitForWrites(path_) ? QSettings::NoError : QSettings::AccessError;
    // Read again only after the wait, so the map also picks up what other objects wrote to the
    // file.
    values_ = settingsfile::read(path_);
}

QString UserSettings::filePath()
{
    return expectedFilePath();
}

QString UserSettings::expectedFilePath()
{
    return configurationFolder() + QLatin1Char('/') + applicationIdentifier() + QStringLiteral(".conf");
}

void UserSettings::adoptQtSettings()
{
    const QString folder = settingsfile::privateFolder();
    if (folder.isEmpty())
        return;
    // QSettings objects that already exist keep their old path, so this has to come before Qt
    // makes its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    settingsfile::copy(configurationFolder() + qtSettingsName(), folder + qtSettingsName());
}

void UserSettings::keepQtSettings()
{
    const QString folder = settingsfile::privateFolder();
    if (!folder.isEmpty())
        settingsfile::copy(folder + qtSettingsName(), configurationFolder() + qtSettingsName());
}

}  // namespace veltrona
