// The yardstick of the start-up measurements: a bare Qt Widgets window of the program's size that
// ends once it has painted its first frame. Timed as a whole process beside the program started
// with VELTRONA_QUIT_AFTER_FIRST_SCREEN=1, which ends the same way after its first root screen.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class BareWindow final : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        // The paint is flushed to the screen before the queued quit runs.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return handled;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(1040, 700);
    window.show();
    return application.exec();
}
