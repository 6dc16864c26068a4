#pragma once

// Parts of the program that live in files of their own and are loaded on first use, so that a
// start that never needs them never pays for them (the web engine of HTML letters).

#include <QObject>
#include <QString>

namespace veltrona::modules {

// Where the modules live: beside the installed program's libraries ("<prefix>/<libdir>/veltrona",
// found from the program's own folder), which the build tree mirrors for its programs.
QString folder();

// The root object of the module in `fileName` (a Qt plug-in in `folder()`), loaded once and kept
// for the life of the process; none, with the loader's reason in `error`, when it cannot load.
QObject* load(const QString& fileName, QString* error = nullptr);

// The same module's root object as the interface it offers; none when it cannot load, or offers
// another version of the interface ("version différente" in `error`).
template <class Interface>
Interface* loadAs(const QString& fileName, QString* error = nullptr)
{
    QObject* root = load(fileName, error);
    auto* module = qobject_cast<Interface*>(root);
    if (root && !module && error)
        *error = QStringLiteral("version différente");
    return module;
}

}  // namespace veltrona::modules

namespace veltrona::system {

// Whether the process runs with the super-user's effective identity.
bool runningAsRoot();

}  // namespace veltrona::system
