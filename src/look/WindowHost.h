#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltrona {

// The window as one of its screens, panels or sheets sees it: each of those has a narrow
// interface of its own built on this one, so none depends on the whole window.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The window's widget: the parent of its sheets, and what guards the interface's lifetime.
    virtual QWidget* hostWidget() = 0;
    // Calls `changed` in `receiver`'s context whenever the window's view state changes.
    virtual QMetaObject::Connection followState(QObject* receiver, std::function<void()> changed) = 0;
};

// A narrow interface held while the window behind it lives: a panel's actions and refreshes may
// run while the window goes.
template <typename Host>
class GuardedHost {
public:
    GuardedHost() = default;
    explicit GuardedHost(Host* host) : host_(host), alive_(host ? host->hostWidget() : nullptr) {}

    explicit operator bool() const { return host_ && alive_; }
    Host* operator->() const { return host_; }

private:
    Host* host_ = nullptr;
    QPointer<QWidget> alive_;
};

}  // namespace veltrona
