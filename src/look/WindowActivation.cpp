#include "look/WindowActivation.h"

#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace veltrona::WindowActivation {

namespace {

class ActivationWatch final : public QObject {
public:
    ActivationWatch()
    {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ActivationWatch::schedule);
    }

    void schedule()
    {
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            repair();
        });
    }

protected:
    // The filter also sees the web engine's objects, built without the type information a
    // sanitizer's check reads: only non-virtual reads of them, unchecked.
    __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            schedule();
        if ((event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn) && watched->isWidgetType()
            && static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
            if (event->type() == QEvent::FocusOut)
                menuBarText_.keep(static_cast<QWidget*>(watched));
            else
                menuBarText_.restore(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    // The menu bar takes the keyboard (Alt) from a text field, which drops its selection as it
    // loses the focus; the field has it back as it was when the menu bar gives the focus back.
    struct KeptText {
        QPointer<QLineEdit> line;
        QString text;
        int start = -1;
        int length = 0;
        int cursor = 0;
        QPointer<QWidget> editor;
        QTextCursor editorCursor;

        // Only a text field's own state is kept: the menu bar loses the focus too on its way back.
        __attribute__((no_sanitize("vptr"))) void keep(QWidget* widget)
        {
            if (auto* field = qobject_cast<QLineEdit*>(widget)) {
                *this = {};
                line = field;
                text = field->text();
                start = field->selectionStart();
                length = int(field->selectedText().size());
                cursor = field->cursorPosition();
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                *this = {};
                editor = plain;
                editorCursor = plain->textCursor();
            } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
                *this = {};
                editor = rich;
                editorCursor = rich->textCursor();
            }
        }

        __attribute__((no_sanitize("vptr"))) void restore(QWidget* widget)
        {
            // The menu bar's own focus comes first.
            if (widget != line && widget != editor)
                return;
            if (line && line->text() == text) {
                if (start < 0)
                    line->setCursorPosition(cursor);
                else if (cursor == start)
                    line->setSelection(start + length, -length);
                else
                    line->setSelection(start, length);
            } else if (editor) {
                if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
                    plain->setTextCursor(editorCursor);
                else if (auto* rich = qobject_cast<QTextEdit*>(widget))
                    rich->setTextCursor(editorCursor);
            }
            *this = {};
        }
    };

    KeptText menuBarText_;

    static void repair()
    {
        QWindow* focused = QGuiApplication::focusWindow();
        if (!focused || QApplication::activeWindow() || QApplication::activePopupWidget())
            return;
        QWindow* top = focused;
        while (top->parent())
            top = top->parent();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == top && widget->isVisible()) {
                QApplication::setActiveWindow(widget);
                return;
            }
        }
    }

    bool queued_ = false;
};

QPointer<ActivationWatch>& instance()
{
    static QPointer<ActivationWatch> watch;
    return watch;
}

// Gives `control` the focus once its window is active again (at once when it is).
void giveBack(const QPointer<QWidget>& control, Qt::FocusReason reason)
{
    if (!control || !control->isVisible() || !control->isEnabled() || QApplication::activeModalWidget()
        || QApplication::activePopupWidget())
        return;
    QWidget* top = control->window();
    if (top->isActiveWindow()) {
        FocusOrder::giveBack(control, reason);
        return;
    }
    // Remembered as the window's focus for when it comes back, and given once it has.
    control->setFocus(Qt::ActiveWindowFocusReason);
    auto* pending = new QObject(control);
    QObject::connect(qApp, &QApplication::focusChanged, pending, [pending, control, reason] {
        if (!control || !control->window()->isActiveWindow())
            return;
        // Once: giving the focus changes it again.
        QObject::disconnect(qApp, nullptr, pending, nullptr);
        pending->deleteLater();
        if (QApplication::focusWidget() == control || !QApplication::focusWidget())
            FocusOrder::giveBack(control, reason);
    });
    // Whatever happens meanwhile, the hand-over ends with the window's next activation.
    QTimer::singleShot(10000, pending, &QObject::deleteLater);
    top->activateWindow();
    if (instance())
        instance()->schedule();
}

}  // namespace

void watch()
{
    if (instance() || !QCoreApplication::instance())
        return;
    auto* watch = new ActivationWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
    instance() = watch;
}

void returnFocusAfter(QDialog* dialog, QWidget* control)
{
    QObject::connect(dialog, &QDialog::finished, control, [control = QPointer<QWidget>(control)] {
        // Read now: the key (or click) that closed the dialog decides the ring.
        const Qt::FocusReason reason = actionFocusReason();
        QTimer::singleShot(0, control, [control, reason] { giveBack(control, reason); });
    });
}

void returnFocusWhenHidden(QWidget* window, QWidget* control)
{
    class HideWatch final : public QObject {
    public:
        HideWatch(QWidget* window, QWidget* control) : QObject(window), control_(control) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide) {
                const Qt::FocusReason reason = actionFocusReason();
                if (control_)
                    QTimer::singleShot(0, control_, [control = control_, reason] { giveBack(control, reason); });
                deleteLater();
            }
            return false;
        }

    private:
        QPointer<QWidget> control_;
    };
    window->installEventFilter(new HideWatch(window, control));
}

}  // namespace veltrona::WindowActivation
