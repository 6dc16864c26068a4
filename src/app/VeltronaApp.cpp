#include "app/VeltronaApp.h"

#include "app/GoogleEndpoints.h"
#include "app/MailboxScreen.h"
#include "look/FocusOrder.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "look/VeltronaSettings.h"
#include "platform/AppIdentity.h"
#include "platform/Desktop.h"
#include "platform/EndRequests.h"
#include "platform/GraphicalSession.h"
#include "platform/Modules.h"
#include "platform/ProgramIdentity.h"
#include "platform/WindowPresence.h"
#include "store/DemoMail.h"

#include <QAction>
#include <QBackingStore>
#include <QCloseEvent>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyleOptionMenuItem>
#include <QStyleFactory>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <optional>

namespace veltrona {

// ---------------------------------------------------------------------------------------------
// Menu commands

MailboxCommands::MailboxCommands(QMenuBar* menuBar, InboxView* source) : QObject(menuBar), source_(source)
{
    QMenu* application = menuBar->addMenu(QStringLiteral("Veltrona"));
    settings_ = add(application, QStringLiteral("Réglages…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    application->addSeparator();
    quit_ = add(application, QStringLiteral("Quitter"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);

    QMenu* file = menuBar->addMenu(QStringLiteral("Fichier"));
    showDemo_ = add(file, QStringLiteral("Découvrir la démo"), QKeySequence());
    newMessage_ = add(file, QStringLiteral("Nouveau message"), QKeySequence(Qt::CTRL | Qt::Key_N));

    QMenu* view = menuBar->addMenu(QStringLiteral("Présentation"));
    sidebar_ = add(view, QStringLiteral("Afficher la barre latérale"), QKeySequence(Qt::CTRL | Qt::Key_B));
    refresh_ = add(view, QStringLiteral("Actualiser la boîte"), QKeySequence(Qt::CTRL | Qt::Key_R));

    auto call = [this](std::function<void()> InboxView::FocusedValues::*member) {
        return [this, member] {
            if (!source_)
                return;
            const InboxView::FocusedValues values = source_->focusedValues();
            if (const std::function<void()>& act = values.*member)
                act();
        };
    };
    connect(settings_, &QAction::triggered, this, call(&InboxView::FocusedValues::openSettingsAction));
    connect(showDemo_, &QAction::triggered, this, call(&InboxView::FocusedValues::showDemoAction));
    connect(newMessage_, &QAction::triggered, this, call(&InboxView::FocusedValues::newMessageAction));
    connect(refresh_, &QAction::triggered, this, call(&InboxView::FocusedValues::refreshMailboxAction));
    connect(sidebar_, &QAction::triggered, this, [this] {
        if (!source_)
            return;
        const InboxView::FocusedValues values = source_->focusedValues();
        if (values.sidebarVisible && values.setSidebarVisible)
            values.setSidebarVisible(!*values.sidebarVisible);
    });
    for (QMenu* menu : {application, file, view})
        connect(menu, &QMenu::aboutToShow, this, &MailboxCommands::refresh);
    if (source_)
        connect(source_, &InboxView::focusedValuesChanged, this, &MailboxCommands::refresh);
    refresh();
}

QAction* MailboxCommands::add(QMenu* menu, const QString& title, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    // The shortcut is the window's, so it works without the menu being open.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

QAction* MailboxCommands::action(Item item) const
{
    switch (item) {
    case Item::settings:
        return settings_;
    case Item::quit:
        return quit_;
    case Item::showDemo:
        return showDemo_;
    case Item::newMessage:
        return newMessage_;
    case Item::sidebar:
        return sidebar_;
    case Item::refresh:
        return refresh_;
    }
    return nullptr;
}

void MailboxCommands::refresh()
{
    const InboxView::FocusedValues values = source_ ? source_->focusedValues() : InboxView::FocusedValues{};
    settings_->setEnabled(bool(values.openSettingsAction));
    showDemo_->setVisible(bool(values.showDemoAction));
    showDemo_->setEnabled(bool(values.showDemoAction));
    newMessage_->setEnabled(bool(values.newMessageAction));
    refresh_->setEnabled(bool(values.refreshMailboxAction));
    sidebar_->setEnabled(values.sidebarVisible.has_value());
    sidebar_->setText(values.sidebarVisible.value_or(false) ? QStringLiteral("Masquer la barre latérale")
                                                            : QStringLiteral("Afficher la barre latérale"));
}

// ---------------------------------------------------------------------------------------------
// Window

bool VeltronaWindow::focusNextPrevChild(bool next)
{
    return FocusOrder::step(this, next);
}

VeltronaWindow::VeltronaWindow(std::unique_ptr<Mailbox> mailbox)
{
    setObjectName(QStringLiteral("veltrona"));
    setWindowTitle(QString());
    // The title bar shows the application's name by itself; assistive technology reads the name.
    setAccessibleName(QStringLiteral("Veltrona"));
    view_ = new InboxView(std::move(mailbox), this);
    view_->setMinimumSize(minimumContentSize);
    setCentralWidget(view_);
    commands_ = new MailboxCommands(menuBar(), view_);
    // "Quitter" closes the one window, which ends the program once its drafts are safe.
    connect(commands_->action(MailboxCommands::Item::quit), &QAction::triggered, this, &QWidget::close,
            Qt::QueuedConnection);
    resize(defaultSize.width(), defaultSize.height() + menuBar()->sizeHint().height());
}

void VeltronaWindow::quitWithoutAsking()
{
    mayClose_ = true;
    QCoreApplication::quit();
}

void VeltronaWindow::closeEvent(QCloseEvent* event)
{
    if (mayClose_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Refused for now; closed again once the drafts are safe or the user chose to leave them.
    event->ignore();
    view_->requestQuit([window = QPointer<VeltronaWindow>(this)] {
        QMetaObject::invokeMethod(
            qApp,
            [window] {
                if (!window)
                    return;
                window->mayClose_ = true;
                window->close();
            },
            Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------
// Process

namespace {

// How long the first show waits for the desktop's appearance settings, counted from when they
// were asked for: a running portal answers within a few milliseconds; one that the bus starts
// first may take seconds, and then the window shows with the defaults and follows the answer.
constexpr std::chrono::milliseconds appearanceWait{100};

// Whether handling `event` makes the window paint: the native window receives the expose events,
// the window itself the requests to repaint.
bool startsPaint(const QEvent* event)
{
    return event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
}

// Ends the process once the window has drawn the screen its launch leads to (the opening progress
// does not count). Start-up measurements time the whole process this way.
class FirstScreenExit final : public QObject {
public:
    explicit FirstScreenExit(VeltronaWindow& window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The native window, which receives the expose events, exists once the window shows.
        if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle())
            window_.windowHandle()->installEventFilter(this);
        // The window paints and flushes while it handles these; what is ready now is on screen
        // once they are done.
        if (startsPaint(event) && ready() && window_.windowHandle() && window_.windowHandle()->isExposed())
            QTimer::singleShot(0, &window_, &VeltronaWindow::quitWithoutAsking);
        return false;
    }

private:
    bool ready() const { return window_.inboxView()->launchScreenReady(); }

    VeltronaWindow& window_;
};

// Runs `show` once the launch's screen is ready to be drawn, or after `bound`.
void showWhenLaunchScreenReady(VeltronaWindow& window, std::chrono::milliseconds bound, std::function<void()> show)
{
    InboxView* view = window.inboxView();
    if (view->launchScreenReady() || bound <= std::chrono::milliseconds(0)) {
        show();
        return;
    }
    // Whichever comes first shows the window; nothing runs once the window is gone.
    auto* gate = new QObject(&window);
    const std::function<void()> once = firstCallOnly(gate, [gate, show = std::move(show)] {
        show();
        gate->deleteLater();
    });
    auto showWhenReady = [view, once] {
        if (view->launchScreenReady())
            once();
    };
    QObject::connect(view, &InboxView::rootScreenChanged, gate, showWhenReady);
    QObject::connect(&view->mailbox(), &Mailbox::changed, gate, showWhenReady);
    QTimer::singleShot(bound, gate, once);
}

void quitAfterFirstScreen(VeltronaWindow& window)
{
    new FirstScreenExit(window);
}

// Creates the native window and its frame buffer at the size it will show with, and has the pool
// fault the buffer in while the launch goes on: the first paint then only draws. On X11 only: there
// the buffer is made when the backing store is sized; Wayland's is made with the first paint. Only
// a paint can resize (and so replace) the buffer: the work stops as the first one begins, or when
// this object goes.
class FirstFrameBuffer final : public QObject {
public:
    explicit FirstFrameBuffer(VeltronaWindow& window) : window_(window)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        window.winId();
        QBackingStore* store = window.backingStore();
        if (!store || !window.windowHandle())
            return;
        store->resize(window.size());
        const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
        if (!image)
            return;
        warmUp_.emplace(image->constBits(), static_cast<std::size_t>(image->sizeInBytes()));
        window.installEventFilter(this);
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (warmUp_ && startsPaint(event)) {
            warmUp_.reset();
            window_.removeEventFilter(this);
            window_.windowHandle()->removeEventFilter(this);
        }
        return false;
    }

private:
    VeltronaWindow& window_;
    std::optional<session::FrameBufferWarmUp> warmUp_;
};

}  // namespace

bool VeltronaApp::disableBrowserSandboxWhenRoot()
{
    if (!system::runningAsRoot())
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QTextStream(stderr) << "Veltrona : lancé en tant que root, le bac à sable du moteur web est désactivé.\n";
    return true;
}

// The copy holding the home did not answer: hung, stopped, or on a session this one cannot
// reach. A second window would write the same drafts, so none starts; what happened is said where
// the user looks rather than on a terminal nobody reads.
int VeltronaApp::tellHolderDoesNotAnswer()
{
    program::applyApplicationNames();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Veltrona"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Veltrona"),
                      QStringLiteral("Veltrona est déjà ouvert, mais ne répond pas."), QMessageBox::Ok);
    alert.setInformativeText(QStringLiteral("Une autre copie de Veltrona utilise ce dossier personnel. Fermez-la, "
                                            "ou terminez-la si elle reste bloquée, puis ouvrez Veltrona à nouveau."));
    alert.exec();
    return 1;
}

void VeltronaApp::configureApplication()
{
    program::applyApplicationNames();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Veltrona"));
    QGuiApplication::setDesktopFileName(applicationIdentifier());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Dates and numbers are French whatever the system's language, and so are Qt's own dialogs
    // (the credentials panel, the alerts' standard texts).
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    // Qt's file panel keeps its state where no link or pipe planted beside our settings can
    // reach it.
    VeltronaSettings::adoptQtSettings();
    applyStoredAppearance();
    QApplication::setFont(VeltronaFont::body());

    desktop::setUrlOpener([](const QUrl& url) {
        if (const std::optional<bool> opened = desktop::openWithBrowserVariable(url))
            return *opened;
        return QDesktopServices::openUrl(url);
    });
    desktop::setFolderOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    desktop::setApplicationActivator([] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<VeltronaWindow*>(window) && window->isVisible()) {
                if (window->isMinimized())
                    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->raise();
                window->activateWindow();
            }
        }
    });
}

int VeltronaApp::main(int argc, char** argv)
{
    // The engine itself starts only with the first HTML letter shown, but it reads the switch from
    // the environment, which is set while the process is still single-threaded.
    disableBrowserSandboxWhenRoot();
    // Without a display Qt would abort, its last words about reinstalling the application.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    std::optional<session::DisplayProbe> display(std::in_place, arguments);
    if (!display->reachable()) {
        QTextStream(stderr) << "Veltrona a besoin d’une session graphique : aucun affichage n’est accessible.\n";
        return 1;
    }
    // The stored account is read while the window is set up: the launch restore then usually has
    // its answer by the time the window could show.
    QElapsedTimer launch;
    launch.start();
    // The font configuration is read beside the application's own set-up, and ready before the
    // first text is laid out.
    std::optional<session::FontConfigurationReadAhead> fonts(std::in_place);
    // The store starts with the demo's rows, which take a few milliseconds to build.
    DemoMail::readAhead();
    QApplication application(argc, argv);
    // One window per home: a later start brings the running one to the front and ends, before it
    // reads anything the running one writes.
    WindowPresence presence(WindowPresence::defaultLockPath(), applicationIdentifier());
    if (presence.start() == WindowPresence::Start::second) {
        QTextStream(stderr) << "Veltrona est déjà ouvert.\n";
        if (presence.activateFirst())
            return 0;
        return tellHolderDoesNotAnswer();
    }
    // Asked once the application's session bus can be used: the keyring is asked over it first.
    // With a stored account the first frame is the mailbox: its screen's icons are parsed on the
    // pool, by the thread that read the account, while the window is built. The welcome screen
    // draws none of them.
    GoogleEndpoints::readAheadStoredAccount().then([window = QThread::currentThread()](bool stored) {
        if (stored)
            parseIcons(MailboxScreen::firstFrameIcons(), window);
    });
    display.reset();
    fonts.reset();
    configureApplication();
    // Asked to end by the system or a terminal, the program ends as "Quitter" ends it: drafts
    // are written on the way out.
    EndRequests endRequests;
    QObject::connect(&presence, &WindowPresence::activationRequested, &application, &desktop::activateApplication);

    QString warning;
    const GoogleEndpoints endpoints = GoogleEndpoints::fromEnvironment(&warning);
    if (!warning.isEmpty())
        QTextStream(stderr) << warning << '\n';

    VeltronaWindow window(endpoints.makeStore());
    QObject::connect(&endRequests, &EndRequests::requested, &window, &VeltronaWindow::quitWithoutAsking,
                     Qt::QueuedConnection);
    if (qgetenv("VELTRONA_QUIT_AFTER_FIRST_SCREEN") == "1")
        quitAfterFirstScreen(window);
    // Declared after the window: gone before the window and its buffer.
    FirstFrameBuffer firstFrame(window);
    // The desktop's settings were asked for above, while the window was being built; it shows
    // once they are in, or after a short wait for a portal the bus is still starting.
    // The launch restore gets the rest of the same wait, so the first frame is the welcome screen
    // or the mailbox with its rows rather than the opening progress or an empty list.
    showWhenAppearanceKnown(&window, appearanceWait, [&window, launch] {
        const auto left = appearanceWait - std::chrono::milliseconds(launch.elapsed());
        showWhenLaunchScreenReady(window, left, [&window] {
            window.show();
            // A new window takes the keyboard; a window manager may still decide otherwise.
            window.raise();
            window.activateWindow();
        });
    });
    return application.exec();
}

}  // namespace veltrona
