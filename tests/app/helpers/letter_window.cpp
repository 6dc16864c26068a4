// A window that shows one HTML letter the way the program does, the web module loaded with the
// letter, then says whether the letter's text was drawn and which OpenGL drivers its process has
// mapped: "drawn" and one "mapped <library>" line each. Ends with 0 once the letter is drawn, 1
// when it is not within a minute.
//
//   letter_window

#include "app/BlueLetter.h"
#include "letters/HTMLLetterView.h"
#include "model/MailHTML.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QTextStream>
#include <QUuid>
#include <QVBoxLayout>

using namespace veltrona;
using namespace veltrona::test;

int main(int argc, char** argv)
{
    registerLetterSchemes();
    QApplication application(argc, argv);

    MailHTML mail;
    mail.id = QUuid::createUuid();
    mail.pieces = {MailHTML::Markup{blueLetterMarkup().toUtf8()}};
    QScrollArea area;
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    auto* view = new HTMLLetterView(mail, {});
    stack->addWidget(view);
    stack->addStretch(1);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(480, 320);
    area.show();

    QElapsedTimer timer;
    timer.start();
    bool drawn = false;
    while (!drawn && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        drawn = view->pageHeight().has_value() && showsBlueLetter(view->grab().toImage());
    }

    QTextStream out(stdout);
    if (drawn)
        out << "drawn\n";
    QFile maps(QStringLiteral("/proc/self/maps"));
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    for (const char* library : {"libLLVM", "_dri.so", "libGLX_mesa", "libEGL_mesa"})
        if (mapped.contains(library))
            out << "mapped " << library << "\n";
    out.flush();
    return drawn ? 0 : 1;
}
