// A window that shows one HTML letter the way the program does, the web module loaded with the
// letter, then says whether the letter's text was drawn and which OpenGL drivers its process has
// mapped: "drawn" and one "mapped <library>" line each. Ends with 0 once the letter is drawn, 1
// when it is not within a minute.
//
//   letter_window

#include "letters/HTMLLetterView.h"
#include "model/MailHTML.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTextStream>
#include <QUuid>
#include <QVBoxLayout>

using namespace veltrona;

namespace {

// Some of the view takes the colour of the letter's text.
bool textDrawn(QWidget& view)
{
    const QImage image = view.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 90 && c.green() < 120)
                return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    registerLetterSchemes();
    QApplication application(argc, argv);

    MailHTML mail;
    mail.id = QUuid::createUuid();
    mail.pieces = {MailHTML::Markup{"<p style=\"margin:0;font-size:40px;color:#1040c0\">Bonjour</p>"}};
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
        drawn = view->pageHeight().has_value() && textDrawn(*view);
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
