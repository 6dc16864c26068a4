#include "look/KeyPressClaim.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <optional>

namespace veltrona {

namespace {

struct KeyIdentity {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;

    static KeyIdentity of(const QKeyEvent& event) { return {event.key(), event.modifiers(), event.isAutoRepeat()}; }
    bool operator==(const KeyIdentity&) const = default;
};

// Watches every key event of the application: the claimed press is eaten at its first receiver.
class KeyPressClaims final : public QObject {
public:
    void claim(const QKeyEvent& override) { claimed_ = KeyIdentity::of(override); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // A new key begins. Application filters see an override before its receiver, so a claim
            // made while handling it comes after this.
            claimed_.reset();
            return false;
        case QEvent::KeyPress: {
            const bool claimed = claimed_ && *claimed_ == KeyIdentity::of(*static_cast<QKeyEvent*>(event));
            claimed_.reset();
            if (!claimed)
                return false;
            event->accept();
            return true;
        }
        default:
            return false;
        }
    }

private:
    std::optional<KeyIdentity> claimed_;
};

KeyPressClaims* claims()
{
    static QPointer<KeyPressClaims> instance;
    if (!instance && QCoreApplication::instance()) {
        instance = new KeyPressClaims;
        instance->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(instance);
    }
    return instance;
}

}  // namespace

void claimKeyPress(const QKeyEvent& shortcutOverride)
{
    if (shortcutOverride.type() != QEvent::ShortcutOverride)
        return;
    if (KeyPressClaims* watch = claims())
        watch->claim(shortcutOverride);
}

}  // namespace veltrona
