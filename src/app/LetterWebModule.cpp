/*
 * Loads the HTML letter module on the first letterWebModule() call and records the outcome in one
 * shared flag, which letterWebModuleLoaded() reads without triggering a load.
 */
#include "app/LetterWebModule.h"

#include "platform/Modules.h"

#include <QCoreApplication>
#include <QTextStream>

namespace veltrona {

namespace {

bool& loaded()
{
    static bool value = false;
    return value;
}

}  // namespace

LetterWebModule* letterWebModule()
{
    // A failure is kept too: later calls return null without another attempt or message.
    static LetterWebModule* module = [] () -> LetterWebModule* {
        QString error;
        QObject* root = modules::load(QString::fromLatin1(letterweb::moduleFileName), &error);
        auto* module = qobject_cast<LetterWebModule*>(root);
        if (!module)
            QTextStream(stderr) << "Veltrona : le module d’affichage des messages HTML manque ("
                                << (root ? QStringLiteral("version différente") : error) << ").\n";
        return module;
    }();
    loaded() = module != nullptr;
    return module;
}

bool letterWebModuleLoaded()
{
    return loaded();
}

}  // namespace veltrona
