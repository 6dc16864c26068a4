#include "look/ClickAnimation.h"

#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/WindowActivation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>
#include <QPointer>
#include <QTimer>

namespace veltrona {

namespace {

// Only a widget's focus counts. The event also reaches the web engine's objects, which are built
// without the type information the undefined-behaviour sanitizer's type check reads; the flag read
// here belongs to every object, whatever its type.
__attribute__((no_sanitize("vptr"))) bool isWidget(const QObject* object)
{
    return object->isWidgetType();
}

// A menu or the menu bar, read under the same rule (a web engine's widget takes the focus too).
__attribute__((no_sanitize("vptr"))) bool isMenu(const QObject* object)
{
    return qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object);
}

// Notes the kind of the input event under way. Qt has no "current event": the mark is set when a
// press or release passes through the application and cleared once control is back in the event
// loop, so it holds for exactly the handling of that event.
class InputEventWatch final : public QObject {
public:
    bool mouseButton = false;
    // Whether the user's last press was a key rather than a mouse button.
    bool keyboardLast = false;
    // The widget that last took the focus from the keyboard.
    QPointer<QObject> keyboardFocus;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A menu taking the keyboard is no control of the window: the ring waits for its return.
            if (!isWidget(watched) || isMenu(watched))
                break;
            if (isKeyboardFocusReason(reason))
                keyboardFocus = watched;
            // A window coming back, or a menu closing, keeps the ring of the widget that had it.
            else if (!(keepsRing(reason) && keyboardFocus == watched))
                keyboardFocus = nullptr;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            keyboardLast = false;
            mark(!qobject_cast<QMenu*>(watched) && !qobject_cast<QMenuBar*>(watched));
            break;
        case QEvent::MouseButtonRelease:
            // A click in a menu chooses a menu command, which never animates. The event reaches
            // the menu's window first and the menu itself last, so the menu's verdict holds.
            mark(!qobject_cast<QMenu*>(watched) && !qobject_cast<QMenuBar*>(watched));
            break;
        case QEvent::KeyPress:
            keyboardLast = true;
            mark(false);
            break;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
            mark(false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool keepsRing(Qt::FocusReason reason)
    {
        return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
            || reason == Qt::MenuBarFocusReason;
    }

    void mark(bool value)
    {
        mouseButton = value;
        if (!resetQueued_ && value) {
            resetQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                resetQueued_ = false;
                mouseButton = false;
            });
        }
    }

    bool resetQueued_ = false;
};

QPointer<InputEventWatch>& watch()
{
    static QPointer<InputEventWatch> instance;
    return instance;
}

}  // namespace

void watchInputEvents()
{
    WindowActivation::watch();
    if (watch() || !QCoreApplication::instance())
        return;
    auto* filter = new InputEventWatch;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    watch() = filter;
}

bool showsFocusRing(const QWidget* widget)
{
    return widget->hasFocus() && watch() && watch()->keyboardFocus == widget;
}

void setKeyboardFocusRing(QWidget* widget, bool shown)
{
    if (!watch() || !widget->hasFocus())
        return;
    if (shown)
        watch()->keyboardFocus = widget;
    else if (watch()->keyboardFocus == widget)
        watch()->keyboardFocus = nullptr;
    // The window style's own focus frames follow the keyboard too (a click clears the mark).
    if (shown)
        widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->update();
}

bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius, QColor colour)
{
    colour.setAlphaF(0.6f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, radius, radius);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius)
{
    paintFocusRing(painter, shape, radius, VeltronaColors::accentTeal());
}

Qt::FocusReason actionFocusReason()
{
    return watch() && watch()->keyboardLast && !watch()->mouseButton ? Qt::ShortcutFocusReason : Qt::OtherFocusReason;
}

bool handlingMouseButtonEvent()
{
    return watch() && watch()->mouseButton;
}

std::optional<VeltronaMotionCurve> clickAnimation(const VeltronaMotionCurve& motion)
{
    if (reduceMotion() || !handlingMouseButtonEvent())
        return std::nullopt;
    return motion;
}

}  // namespace veltrona
