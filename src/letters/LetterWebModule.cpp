#include "letters/LetterWebModule.h"

#include "look/VeltronaFont.h"
#include "platform/Modules.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QOpenGLContext>
#include <QTextStream>

// Qt's process-wide context that other contexts share with (exported by Qt Gui, declared in its
// private headers).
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

// The engine asks for the shared context as it starts (it makes one itself as the application
// object starts when it is linked to the program, and reads a missing one as a null context on
// the offscreen platform): made here instead, the launch does not pay for it. The letters do not
// draw through it (they are drawn in software).
void provideShareContext()
{
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // A platform that offers OpenGL but cannot make a context (offscreen without a display) gets
    // the context uncreated: the engine asks for its format, and sees it is not valid.
    context->create();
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
        if (module)
            module->setInterfaceFamily(QFontInfo(VeltronaFont::body()).family());
        else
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
