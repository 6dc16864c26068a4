// The web engine of HTML letters and Qt's PDF renderer live in modules of their own that the window
// loads with their first use: the real program's launch maps none of them, and the modules are
// found where the programs of this build look for them.
#include "app/PrivateDisplay.h"
#include "letters/LetterWebModule.h"
#include "letters/PdfPreviewModule.h"
#include "platform/Modules.h"
#include "support/Async.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

TEST(LetterWebModule, TheProgramStartsWithoutTheWebEngineOrThePdfRenderer)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isOpen());
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("DISPLAY", display.name());
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.insert(folder, dir.path() + "/" + folder);
    // No answer from "Google": the program shows its first screen and waits.
    environment.insert("VELTRONA_GOOGLE_BASE_URL", "http://127.0.0.1:1");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(VELTRONA_EXECUTABLE_PATH);
    ASSERT_TRUE(program.waitForStarted(10000));

    QImage black(display.grab().size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    const bool painted = spinUntil([&] { return differingShare(display.grab(), black) > 0.05; }, 60000);
    QFile maps(QString("/proc/%1/maps").arg(program.processId()));
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    program.kill();
    program.waitForFinished(10000);

    ASSERT_TRUE(painted) << "the program showed no window";
    ASSERT_FALSE(mapped.isEmpty());
    for (const char* library : {"libQt6WebEngineCore", "libQt6WebEngineWidgets", "libQt6Quick", letterweb::moduleFileName,
                                "libQt6Pdf", pdfpreview::moduleFileName})
        EXPECT_FALSE(mapped.contains(library)) << library << " is mapped at launch";
}

TEST(LetterWebModule, TheModulesAreFoundBesideTheProgramsLibrariesAndOfferTheirInterfaces)
{
    struct Case {
        const char* file;
        bool (*offers)(const QString& file, QString* error);
    } cases[] = {
        {letterweb::moduleFileName,
         [](const QString& file, QString* error) { return modules::loadAs<LetterWebModule>(file, error) != nullptr; }},
        {pdfpreview::moduleFileName,
         [](const QString& file, QString* error) { return modules::loadAs<PdfPreviewModule>(file, error) != nullptr; }},
        // Each module offers its own interface only.
        {pdfpreview::moduleFileName,
         [](const QString& file, QString* error) { return modules::loadAs<LetterWebModule>(file, error) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = modules::folder() + "/" + c.file;
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        QString error;
        EXPECT_TRUE(c.offers(QString::fromLatin1(c.file), &error)) << error.toStdString();
    }
    QString error;
    EXPECT_EQ(modules::load("libveltrona-absent.so", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(modules::loadAs<PdfPreviewModule>("libveltrona-absent.so", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

// The letters are drawn in software: a window that loads the web module with its first letter, as
// the program does, draws it on every platform (also where OpenGL is offered but no context can
// be made, which once crashed the engine as it started) and maps no OpenGL driver for it.
TEST(LetterWebModule, ALetterIsDrawnWithoutAnOpenGLDriverOnEveryPlatform)
{
    struct Case {
        const char* name;
        QStringList set;
        QStringList removed;
    } cases[] = {
        {"an X display with OpenGL", {}, {}},
        {"an X display without OpenGL", {"QT_XCB_GL_INTEGRATION=none"}, {}},
        {"the offscreen platform without a display", {"QT_QPA_PLATFORM=offscreen"}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"the offscreen platform beside a display", {"QT_QPA_PLATFORM=offscreen"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        for (const QString& variable : c.set)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        for (const QString& variable : c.removed)
            environment.remove(variable);
        QProcess window;
        window.setProcessEnvironment(environment);
        window.start(letter_window_PATH);
        ASSERT_TRUE(window.waitForFinished(120000));
        const QByteArray said = window.readAllStandardOutput();
        const QByteArray warned = window.readAllStandardError();
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << warned.toStdString();
        EXPECT_EQ(window.exitCode(), 0) << warned.toStdString();
        EXPECT_TRUE(said.startsWith("drawn\n")) << said.toStdString();
        EXPECT_FALSE(said.contains("mapped")) << said.toStdString();
    }
}
