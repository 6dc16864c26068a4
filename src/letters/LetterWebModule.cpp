#include "letters/LetterWebModule.h"

#include "look/VeltronaFont.h"
#include "platform/Modules.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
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

// The engine reads the format of the shared context as it starts, on any platform that offers
// OpenGL (the offscreen one, for instance), and would read a missing one through a null pointer.
// The letters are drawn in software and the engine runs without its GPU, so nothing ever draws
// through this context: it is left uncreated, which loads no OpenGL driver.
void provideShareContext()
{
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(deleteShareContext);
}

// As the engine starts it asks the platform whether it offers OpenGL, and to answer, the X
// platform loads the OpenGL driver (with Mesa's software renderer, LLVM: some fifty megabytes).
// The window itself never draws through OpenGL. Unless the user chose an integration, the X
// platform is told to offer none before the engine asks: it settles that once, on the first
// question, asked here. The variable is then removed again, so that programs started later (a
// browser opening a link) do not inherit it.
void leaveOpenGLUnloaded()
{
    const char variable[] = "QT_XCB_GL_INTEGRATION";
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsSet(variable))
        return;
    qputenv(variable, "none");
    QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv(variable);
}

}  // namespace

LetterWebModule* letterWebModule()
{
    static LetterWebModule* module = [] () -> LetterWebModule* {
        leaveOpenGLUnloaded();
        provideShareContext();
        QString error;
        auto* module = modules::loadAs<LetterWebModule>(QString::fromLatin1(letterweb::moduleFileName), &error);
        if (module)
            module->setInterfaceFamily(QFontInfo(VeltronaFont::body()).family());
        else
            QTextStream(stderr) << "Veltrona : le module d’affichage des messages HTML manque (" << error << ").\n";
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
