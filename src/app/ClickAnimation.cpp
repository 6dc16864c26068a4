/*
 * Lets a layout change animate only while a mouse press or release is being delivered. An
 * application-wide event filter records the kind of the latest input, and a zero-delay timer
 * clears that record once control is back in the event loop. forCurrentInput() reads it
 * synchronously, so a caller must ask while still handling the click, not from a queued call.
 */
#include "app/ClickAnimation.h"

#include "app/VeltronaAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace veltrona {

namespace {

// Notes the kind of the input event being delivered. Qt has no "current event": an input counts
// as current until the event loop comes back to its queue after delivering it.
class InputWatcher final : public QObject {
public:
    enum class Input { none, mouse, other };

    explicit InputWatcher(QObject* parent) : QObject(parent) { QCoreApplication::instance()->installEventFilter(this); }

    Input current() const { return current_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            note(Input::mouse);
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            note(Input::other);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void note(Input input)
    {
        current_ = input;
        if (clearing_)
            return;
        // One pending timer serves all inputs noted before it fires: a press followed by a key
        // press in the same turn leaves `other`, then a single reset.
        clearing_ = true;
        QTimer::singleShot(0, this, [this] {
            clearing_ = false;
            current_ = Input::none;
        });
    }

    Input current_ = Input::none;
    bool clearing_ = false;
};

QPointer<InputWatcher>& watcher()
{
    // The watcher belongs to the application object; once that is destroyed the pointer reads null
    // instead of dangling.
    static QPointer<InputWatcher> instance;
    return instance;
}

}  // namespace

void ClickAnimation::watch()
{
    if (watcher() || !QCoreApplication::instance())
        return;
    watcher() = new InputWatcher(QCoreApplication::instance());
}

std::optional<VeltronaMotionCurve> ClickAnimation::forCurrentInput(const VeltronaMotionCurve& motion)
{
    if (reduceMotion() || !watcher() || watcher()->current() != InputWatcher::Input::mouse)
        return std::nullopt;
    return motion;
}

}  // namespace veltrona
