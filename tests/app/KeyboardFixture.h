#pragma once

// The real window driven by the keyboard only: keys go to the window the keyboard serves (a
// sheet's while one is up), as the machine delivers them, and the test reads where the focus is.

#include "app/MenuWatch.h"
#include "app/WindowFixture.h"
#include "list/ConversationListView.h"
#include "look/ClickAnimation.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>

namespace veltrona::test {

struct KeyboardWindow : WindowTest {
    using WindowTest::gmail;
    using WindowTest::store;
    using WindowTest::view;
    using WindowTest::window;
    using WindowTest::open;
    using WindowTest::waitForScreen;
    using WindowTest::saveScreenshot;
    using WindowTest::auth;
    using WindowTest::openMailbox;
    using WindowTest::openOnAFailedReading;

    void TestBody() override {}

    // Six inbox conversations, newest first: t0 to t5, t1 and t3 unread; t2 holds two letters.
    // `added`: conversations the test put in the mailbox before.
    void start(MailDisplay mode = MailDisplay::compact, qsizetype added = 0)
    {
        for (int i = 0; i < 6; ++i) {
            const QString n = QString::number(i);
            const QStringList labels = i == 1 || i == 3 ? QStringList{"INBOX", "UNREAD"} : QStringList{"INBOX"};
            gmail.add(Mail("m" + n).thread("t" + n).labels(labels).from("Alice Martin <alice@atelier-durand.fr>")
                          .to("moi@exemple.fr").subject("Sujet " + n).messageId("<m" + n + "@exemple.fr>")
                          .text("Bonjour, voici le message " + n + ".")
                          .date(QDateTime(QDate(2026, 1, 20 - i), QTime(12, 0), QTimeZone::utc())));
        }
        gmail.add(Mail("m2b").thread("t2").labels({"INBOX"}).from("Bruno Petit <bruno@exemple.fr>").to("moi@exemple.fr")
                      .subject("Re: Sujet 2").messageId("<m2b@exemple.fr>").text("Et voici la suite.")
                      .date(QDateTime(QDate(2026, 1, 18), QTime(13, 0), QTimeZone::utc())));
        auth->stored = FakeAuthorization::account(gmail.address());
        VeltronaSettings().setValue(QLatin1String(InboxView::mailDisplayKey), rawValue(mode));
        EXPECT_TRUE(openMailbox(6 + added));
        settle();
    }

    static void settle(int ms = 30) { spinUntil([] { return false; }, ms); }

    MailboxScreen* screen() const { return view().shownMailboxScreen(); }
    ConversationListView* list() const { return screen()->listArea()->view(); }

    // The window the keyboard serves now: a sheet or dialog over the window has the keys.
    QWindow* keyWindow() const
    {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* target = modal ? modal->window() : window.get();
        return target->windowHandle();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWindow* target = keyWindow();
        EXPECT_NE(target, nullptr);
        if (target)
            QTest::keyClick(target, key, modifiers);
        settle();
    }

    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(keyWindow(), char(c.unicode()));
        }
        settle();
    }

    static QWidget* focus() { return QApplication::focusWidget(); }

    // The focus as a user hears it: the focused widget's accessible name, else its kind.
    static QString focusName()
    {
        QWidget* widget = focus();
        if (!widget)
            return QStringLiteral("(nothing)");
        const QString name = widget->accessibleName();
        return name.isEmpty() ? QStringLiteral("[%1]").arg(QString::fromLatin1(widget->metaObject()->className())) : name;
    }

    // Whether the focus shows on screen: the list's focus row, a ring drawn from the keyboard, or
    // the window style's frame of a keyboard focus (text fields show it by their caret).
    bool focusVisible() const
    {
        QWidget* widget = focus();
        if (!widget)
            return false;
        if (auto* listView = qobject_cast<ConversationListView*>(widget))
            return listView->showsFocusRow();
        return showsFocusRing(widget) || widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)
            || widget->inherits("QLineEdit") || widget->inherits("QPlainTextEdit");
    }

    // The names met by `count` presses of Tab (or Shift+Tab), from where the focus is.
    QStringList walk(int count, bool forward = true)
    {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // A message editor takes Tab as text: Ctrl+Tab leaves it.
            const Qt::KeyboardModifiers control = focus() && focus()->inherits("QPlainTextEdit") ? Qt::ControlModifier
                                                                                                 : Qt::NoModifier;
            key(forward ? Qt::Key_Tab : Qt::Key_Backtab, control | (forward ? Qt::NoModifier : Qt::ShiftModifier));
            names << focusName();
        }
        return names;
    }
};

}  // namespace veltrona::test
