#include "app/LetterWebModule.h"

#include "platform/Modules.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QTextStream>

// Qt's process-wide context that other contexts share with (exported by Qt Gui, declared in its
// private headers). The engine's views draw through it.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace veltrona {

namespace {

bool& loaded()
{
    static bool value = false;
    return value;
}

void deleteShareContext()
{
    delete qt_gl_global_share_context();
    qt_gl_set_global_share_context(nullptr);
}

// The engine expects the shared context to exist when its library loads, which it otherwise
// makes as the application object starts: made here instead, the launch does not pay for it.
// Without OpenGL (no display driver) the engine draws in software and nothing is made.
void provideShareContext()
{
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(deleteShareContext);
}

}  // namespace

LetterWebModule* letterWebModule()
{
    static LetterWebModule* module = [] () -> LetterWebModule* {
        provideShareContext();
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
