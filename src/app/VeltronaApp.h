#pragma once

#include "app/InboxView.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace veltrona {

class Mailbox;

// The menu commands. They never reach the window directly: each item calls what the window
// publishes (InboxView::focusedValues) and is disabled, or for the demo item hidden, when the
// window publishes nothing for it. "Quitter" is the window's own to answer (see VeltronaWindow).
// The shortcuts work whether or not a menu is open.
class MailboxCommands final : public QObject {
    Q_OBJECT

public:
    enum class Item { settings, quit, showDemo, newMessage, sidebar, refresh };

    MailboxCommands(QMenuBar* menuBar, InboxView* source);

    QAction* action(Item item) const;
    // Reads the published values again.
    void refresh();

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut);

    QPointer<InboxView> source_;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* showDemo_ = nullptr;
    QAction* newMessage_ = nullptr;
    QAction* sidebar_ = nullptr;
    QAction* refresh_ = nullptr;
};

// The application's one window: the mailbox view under its own menu bar.
class VeltronaWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1040, 700};
    static constexpr QSize minimumContentSize{700, 490};

    // Without a store, the view builds its own.
    explicit VeltronaWindow(std::unique_ptr<Mailbox> mailbox = nullptr);

    InboxView* inboxView() const { return view_; }
    MailboxCommands* commands() const { return commands_; }

    // Ends the program without asking about drafts that could not be written: the system or a
    // terminal asked for the end, and nobody may be there to answer.
    void quitWithoutAsking();

protected:
    // Closing the window ends the program, and "Quitter" closes it: the drafts are written
    // first, and the window stays open while the user is asked about one that could not be.
    void closeEvent(QCloseEvent* event) override;
    // Tab with the focus nowhere (or in the menu bar) walks the view in reading order too.
    bool focusNextPrevChild(bool next) override;

private:
    InboxView* view_ = nullptr;
    MailboxCommands* commands_ = nullptr;
    bool mayClose_ = false;
};

// The window application: the process set-up before and after the application object exists,
// then the window.
class VeltronaApp {
public:
    static int main(int argc, char** argv);

    // Running as root, the embedded browser's sandbox cannot start: switch it off (one warning
    // on standard error). Answers whether it did. Must run before the application object exists.
    static bool disableBrowserSandboxWhenRoot();
    // Process-wide settings of the application object: names, style, locale, appearance, fonts
    // and the desktop services the core calls.
    static void configureApplication();

private:
    // A later start whose home is held by a copy that does not answer: an alert, then 1.
    static int tellHolderDoesNotAnswer();
};

}  // namespace veltrona
