#include "look/MailboxShortcuts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace veltrona {

namespace {

bool isDeleteKey(int key)
{
    // The key that erases backwards; the forward delete key is left to the window.
    return key == Qt::Key_Backspace;
}

}  // namespace

bool MailboxShortcuts::Judged::sameKey(const QKeyEvent& event) const
{
    return key == event.key() && modifiers == event.modifiers() && autoRepeat == event.isAutoRepeat()
        && text == event.text();
}

MailboxShortcuts::MailboxShortcuts(std::function<QWidget*()> view, Callbacks callbacks, QObject* parent)
    : QObject(parent), view_(std::move(view)), callbacks_(std::move(callbacks))
{
    QCoreApplication::instance()->installEventFilter(this);
}

MailboxShortcuts::~MailboxShortcuts()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool MailboxShortcuts::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        if (type == QEvent::KeyRelease) {
            passing_ = nullptr;
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isDeleteKey(key->key()) && !key->isAutoRepeat())
                deleteHeldConsumed_ = false;
        }
        return false;
    }
    if (event == passing_)
        return false;
    const auto& key = *static_cast<QKeyEvent*>(event);

    bool consumed = false;
    if (type == QEvent::KeyPress && pending_ && pending_->sameKey(key)) {
        consumed = pending_->consumed;
        pending_.reset();
    } else {
        consumed = judge(watched, key);
        if (type == QEvent::ShortcutOverride)
            pending_ = Judged{key.key(), key.modifiers(), key.isAutoRepeat(), key.text(), consumed};
        else
            pending_.reset();
    }
    if (!consumed) {
        passing_ = event;
        return false;
    }
    passing_ = nullptr;
    // Accepted: a consumed override keeps the key from every shortcut, a consumed press from
    // every widget.
    event->accept();
    return true;
}

bool MailboxShortcuts::concernsView(QObject* receiver, QWidget* view) const
{
    if (!view || !view->isVisible())
        return false;
    QWidget* window = view->window();
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window() == window;
    if (auto* handle = qobject_cast<QWindow*>(receiver))
        return handle == window->windowHandle();
    return false;
}

bool MailboxShortcuts::editableFocus(QWidget* window)
{
    QWidget* focus = window->focusWidget();
    if (!focus)
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    if (auto* box = qobject_cast<QComboBox*>(focus))
        return box->isEditable();
    return qobject_cast<QAbstractSpinBox*>(focus) != nullptr;
}

bool MailboxShortcuts::judge(QObject* receiver, const QKeyEvent& event)
{
    QWidget* view = view_ ? view_() : nullptr;
    if (!concernsView(receiver, view))
        return false;
    // A sheet on the window, or any modal window, has the keys.
    if (QApplication::activeModalWidget())
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (editableFocus(view->window()))
        return false;

    // Before the Shift rule: a "/" typed with Shift on the user's keyboard still searches.
    if (event.text() == QLatin1String("/") && !event.isAutoRepeat() && callbacks_.search && callbacks_.search())
        return true;
    if (modifiers & Qt::ShiftModifier)
        return false;

    const int key = event.key();
    if (isDeleteKey(key)) {
        // Holding the key archives once. Its repeats are eaten only when that first press was
        // taken: with nothing to archive the whole press goes on to the window unchanged.
        if (event.isAutoRepeat())
            return deleteHeldConsumed_;
        deleteHeldConsumed_ = callbacks_.archive && callbacks_.archive();
        return deleteHeldConsumed_;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (!callbacks_.navigate)
            return false;
        return callbacks_.navigate(key == Qt::Key_Up ? MailboxNavigationDirection::previous
                                                     : MailboxNavigationDirection::next);
    }
    return false;
}

}  // namespace veltrona
