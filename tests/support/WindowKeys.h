#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace veltrona::test {

// Keys as the machine delivers them: to the window, which offers each key as a shortcut first and
// then hands the press to whatever holds the focus at that moment. Sending a key to a widget skips
// that second step and hides faults of handlers that move the focus. The widget's window must be
// shown and active.
inline QWindow* windowOf(const QWidget* widget)
{
    QWindow* handle = widget->window()->windowHandle();
    EXPECT_NE(handle, nullptr) << "the widget's window is not shown";
    return handle;
}

inline void pressKey(const QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWindow* window = windowOf(widget))
        QTest::keyClick(window, key, modifiers);
}

// Types ASCII text key by key (QTest has no other characters).
inline void typeText(const QWidget* widget, const QString& text)
{
    QWindow* window = windowOf(widget);
    if (!window)
        return;
    for (const QChar c : text) {
        EXPECT_LT(c.unicode(), 128) << "not ASCII: " << text.toStdString();
        QTest::keyClick(window, char(c.unicode()));
    }
}

// Makes `widget`'s window the active one and gives `widget` the focus, as a click would.
inline bool focusByClick(QWidget* widget)
{
    QWidget* window = widget->window();
    // Inside this process only: asking the shared display for the focus would race other programs.
    if (!window->isActiveWindow())
        QApplication::setActiveWindow(window);
    if (!widget->hasFocus())
        widget->setFocus(Qt::MouseFocusReason);
    const bool focused = QTest::qWaitFor([&] { return window->isActiveWindow() && widget->hasFocus(); }, 2000);
    EXPECT_TRUE(focused) << "no focus for " << widget->metaObject()->className();
    return focused;
}

// Clicks into `widget` when it lacks the focus, then types there through the window.
inline void typeInto(QWidget* widget, const QString& text)
{
    if (focusByClick(widget))
        typeText(widget, text);
}

}  // namespace veltrona::test
