#pragma once

// The start-up yardsticks' window: the program's size, and it ends once its first frame is on the
// screen. Timed as a whole process beside the program started with
// VELTRONA_QUIT_AFTER_FIRST_SCREEN=1, which ends the same way after its first root screen.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace bench {

class FirstFrameWindow : public QWidget {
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

template <class Window>
int showFirstFrame(int argc, char** argv)
{
    QApplication application(argc, argv);
    Window window;
    window.resize(1040, 700);
    window.show();
    return application.exec();
}

}  // namespace bench
