#include "app/InboxView.h"

#include "app/CompactComposerOverlay.h"
#include "app/GoogleEndpoints.h"
#include "app/MailboxScreen.h"
#include "app/OpeningProgress.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaSettings.h"
#include "look/WindowActivation.h"
#include "platform/Concurrent.h"
#include "settings/AccountSettingsSheet.h"
#include "welcome/GmailWelcomeView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>

namespace veltrona {

namespace {

MailFolder folderOf(MailboxDestination destination)
{
    switch (destination) {
    case MailboxDestination::inbox:
    case MailboxDestination::unread:
        return MailFolder::inbox;
    case MailboxDestination::sent:
        return MailFolder::sent;
    case MailboxDestination::archived:
        return MailFolder::archived;
    }
    return MailFolder::inbox;
}

// Overlays follow the window's size; the stack's layout does not know about them.
class ResizeFollower final : public QObject {
public:
    ResizeFollower(QWidget* watched, std::function<void()> onResize) : QObject(watched), onResize_(std::move(onResize))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            onResize_();
        return false;
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

InboxView::InboxView(std::unique_ptr<Mailbox> mailbox, QWidget* parent)
    : QWidget(parent), mailbox_(mailbox ? std::move(mailbox) : GoogleEndpoints::fromEnvironment().makeStore())
{
    const VeltronaSettings settings;
    sidebarVisible_ = settings.value(QLatin1String(sidebarVisibleKey), true).toBool();
    displayMode_ = mailDisplayFromRawValue(settings.value(QLatin1String(mailDisplayKey)).toString())
                       .value_or(MailDisplay::compact);
    logoKey_ = settings.value(QLatin1String(logoKeyKey), QString()).toString();

    watchInputEvents();
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    progress_ = new OpeningProgress(this);
    stack_->addWidget(progress_);
    new ResizeFollower(this, [this] { layoutComposer(); });

    observed_ = observe();
    connect(mailbox_.get(), &Mailbox::changed, this, &InboxView::update);
    followAppearance(this, [this] { update(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &InboxView::flushDrafts);
    // A session that ends (logout, shutdown) may not let the program reach its own quit.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &InboxView::flushDrafts);
    connect(qApp, &QGuiApplication::saveStateRequest, this, &InboxView::flushDrafts);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            return;
        setAccountMenuOpen(false);
        flushDrafts();
        update();
    });
    installShortcuts();
    // A widget that goes with the focus (a reading page replaced, a panel closed) leaves the
    // window without one: keys would reach nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now && old && old->window() == window())
            QTimer::singleShot(0, this, &InboxView::recoverFocus);
    });
    update();
    // The launch's helper steps and first synchronisation wait until its rows are on screen.
    mailbox_->awaitLaunchFrame();
    detach(runStart(QPointer<Mailbox>(mailbox_.get())));
    // While the launch's account is still being read, the mailbox screen is built in the idle
    // moment before the answer: an account's rows then show sooner. A launch without an account
    // has usually been answered by then and builds nothing.
    QTimer::singleShot(0, this, [this] {
        if (mailbox_->restoring())
            mailboxScreen();
    });
}

bool InboxView::focusNextPrevChild(bool next)
{
    return FocusOrder::step(window(), next);
}

bool InboxView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mailboxScreen_ && event->type() == QEvent::Paint && launchScreenReady()) {
        mailboxScreen_->removeEventFilter(this);
        // Run once this paint and the flush after it are done: the frame is then on screen.
        QTimer::singleShot(0, mailbox_.get(), &Mailbox::launchFrameDrawn);
    }
    return QWidget::eventFilter(watched, event);
}

void InboxView::recoverFocus()
{
    QWidget* top = window();
    if (!top->isActiveWindow() || QApplication::focusWidget() || QApplication::activePopupWidget()
        || QApplication::activeModalWidget())
        return;
    // The search field let go on Return: the list of what it found.
    const Qt::FocusReason reason = actionFocusReason();
    if (QWidget* screen = currentScreen(); screen && screen->isEnabled()) {
        if (screen == mailboxScreen_)
            mailboxScreen_->focusShownPage(reason);
        else
            FocusOrder::focusFirst(screen, reason);
    } else if (compactOverlay_) {
        FocusOrder::focusFirst(compactOverlay_, reason);
    }
}

void InboxView::rememberFocus()
{
    if (focusToReturn_)
        return;
    focusToReturn_ = true;
    returnFocus_ = window()->focusWidget();
}

void InboxView::returnFocus()
{
    if (!focusToReturn_ || composerDraft_ || accountSettingsPresented_)
        return;
    focusToReturn_ = false;
    QWidget* target = returnFocus_;
    returnFocus_ = nullptr;
    const Qt::FocusReason reason = actionFocusReason();
    if (target && target->window() == window() && target->isVisibleTo(window()) && target->isEnabled()) {
        FocusOrder::giveBack(target, reason);
        return;
    }
    // The control is gone (the page it stood on closed): the screen's own place.
    if (rootScreen() == RootScreen::mailbox && mailboxScreen_)
        mailboxScreen_->focusShownPage(reason);
}

InboxView::~InboxView()
{
    if (connection_)
        connection_->cancel();
    flushDrafts();
    // The mailbox screen and the composer card read the store: they go before the store does,
    // not with the children. A card still fading out goes too.
    qDeleteAll(findChildren<CompactComposerOverlay*>(Qt::FindDirectChildrenOnly));
    delete mailboxScreen_;
}

QCoro::Task<void> InboxView::runStart(QPointer<Mailbox> store)
{
    if (store)
        co_await store->start();
}

// ---------------------------------------------------------------------------------------------
// Root screens

InboxView::RootScreen InboxView::rootScreen() const
{
    if (mailbox_->connected() || showingDemo_)
        return RootScreen::mailbox;
    if (mailbox_->restoring())
        return RootScreen::progress;
    return RootScreen::welcome;
}

bool InboxView::launchScreenReady() const
{
    switch (rootScreen()) {
    case RootScreen::welcome:
        return true;
    case RootScreen::mailbox:
        return !mailbox_->restoring() || (!mailbox_->showsDemoRows() && !mailbox_->conversations().isEmpty());
    case RootScreen::progress:
        break;
    }
    return false;
}

QWidget* InboxView::currentScreen() const
{
    return stack_->currentWidget();
}

QWidget* InboxView::welcomeScreen()
{
    if (!welcome_) {
        auto* welcome = new GmailWelcomeView(this);
        welcome->setAccent(VeltronaColors::accentTeal());
        connect(welcome, &GmailWelcomeView::connectRequested, this, [this] {
            if (!mailbox_->connecting())
                connectionAction();
        });
        connect(welcome, &GmailWelcomeView::cancelRequested, this, &InboxView::cancelConnection);
        welcome_ = welcome;
        stack_->addWidget(welcome_);
    }
    return welcome_;
}

MailboxScreen* InboxView::mailboxScreen()
{
    if (!mailboxScreen_) {
        mailboxScreen_ = new MailboxScreen(this, this);
        // Until its first paint of the launch's rows (eventFilter).
        mailboxScreen_->installEventFilter(this);
        stack_->addWidget(mailboxScreen_);
    }
    return mailboxScreen_;
}

void InboxView::showRootScreen()
{
    const RootScreen screen = rootScreen();
    QWidget* widget = nullptr;
    switch (screen) {
    case RootScreen::mailbox:
        widget = mailboxScreen();
        mailboxScreen_->refresh();
        break;
    case RootScreen::progress:
        widget = progress_;
        break;
    case RootScreen::welcome: {
        auto* welcome = static_cast<GmailWelcomeView*>(welcomeScreen());
        welcome->setAccent(VeltronaColors::accentTeal());
        welcome->setConnecting(mailbox_->connecting());
        // While a sign-in runs, only what it says: a folder's old load error would read as its.
        welcome->setNotice(mailbox_->connecting() ? mailbox_->accountNotice() : mailbox_->notice());
        widget = welcome;
        break;
    }
    }
    // The blocking rule: the settings sheet and a compact composer card make the screen below
    // inert and hidden from assistive technologies.
    const bool blocked = compactDraft().has_value() || accountSettingsPresented_;
    // Nothing behind the card or sheet fades: it all stays as it was, or parts would fade and
    // others not.
    if (mailboxScreen_)
        setInert(mailboxScreen_, blocked);
    if (shown_ == screen)
        return;
    const bool leftMailbox = shown_ == RootScreen::mailbox;
    shown_ = screen;
    // The stack would pass a focus going with the old screen to the new screen's first control
    // (the sidebar toggle), which a screen reader announces before the control given the focus
    // below: the focus is let go silently instead, and given once.
    if (QWidget* focus = window()->focusWidget(); focus && currentScreen() && currentScreen()->isAncestorOf(focus))
        FocusOrder::letGo(focus);
    stack_->setCurrentWidget(widget);
    if (leftMailbox)
        flushDrafts();
    // The screen's main control has the focus: the list, or the welcome screen's button.
    if (screen == RootScreen::mailbox)
        mailboxScreen_->setFocus();
    else if (screen == RootScreen::welcome && !FocusOrder::focusFirst(welcome_, Qt::OtherFocusReason))
        welcome_->setFocus();
    Q_EMIT rootScreenChanged();
}

void InboxView::update()
{
    // A composer, sheet or screen going leaves the focus in place until it is given back below.
    const FocusOrder::HandOver handOver;
    reactToStore();
    // A composer opening takes the focus before the screen under it is made inert: the control
    // that had it would otherwise be announced once more as it lost it.
    if (composerDraft_ && !composer_ && mailboxScreen_ && shown_ == RootScreen::mailbox
        && rootScreen() == RootScreen::mailbox)
        layoutComposer();
    showRootScreen();
    // A composer or sheet closing gives the focus back before it goes: the control in it that had
    // the focus would otherwise be announced once more as it lost it.
    returnFocus();
    layoutComposer();
    Q_EMIT stateChanged();
    Q_EMIT focusedValuesChanged();
}

InboxView::Observed InboxView::observe() const
{
    Observed now;
    now.connected = mailbox_->connected();
    now.drafts = &mailbox_->drafts();
    now.searchText = mailbox_->searchText();
    for (const Conversation& row : mailbox_->conversations())
        now.ids.append(row.id);
    now.draftsEmpty = mailbox_->drafts().items().isEmpty();
    return now;
}

void InboxView::reactToStore()
{
    const Observed now = observe();
    const Observed before = std::exchange(observed_, now);
    // A draft change matters to the window only when the drafts appear or all go (the sidebar's
    // drafts row, the drafts list closing); its row, notice and reading page follow it themselves.
    DraftStore& drafts = mailbox_->drafts();
    connect(&drafts, &DraftStore::draftChanged, this, &InboxView::followDrafts, Qt::UniqueConnection);
    connect(&drafts, &DraftStore::itemsReplaced, this, &InboxView::followDrafts, Qt::UniqueConnection);
    if (now.drafts != before.drafts) {
        showingDrafts_ = false;
        composerDraft_.reset();
        closeConversation();
    }
    if (now.searchText != before.searchText && !now.searchText)
        searchText_.clear();
    if (now.connected != before.connected) {
        showingDemo_ = false;
        if (!now.connected) {
            destination_ = MailboxDestination::inbox;
            mailbox_->select(MailFolder::inbox);
            openedFromUnread_.clear();
        }
    }
    if (now.ids != before.ids && !path_.isEmpty() && !now.ids.contains(path_.last()))
        closeConversation();
    if (now.draftsEmpty != before.draftsEmpty && now.draftsEmpty)
        showingDrafts_ = false;
}

void InboxView::followDrafts()
{
    if (mailbox_->drafts().items().isEmpty() != observed_.draftsEmpty)
        update();
}

// ---------------------------------------------------------------------------------------------
// Settings and state

void InboxView::setSidebarVisible(bool visible)
{
    if (sidebarVisible_ == visible)
        return;
    sidebarVisible_ = visible;
    VeltronaSettings().setValue(QLatin1String(sidebarVisibleKey), visible);
    if (!visible)
        setAccountMenuOpen(false);
    update();
}

void InboxView::setDisplayMode(MailDisplay mode)
{
    if (displayMode_ == mode)
        return;
    displayMode_ = mode;
    VeltronaSettings().setValue(QLatin1String(mailDisplayKey), rawValue(mode));
    update();
}

void InboxView::setAccountSettingsPresented(bool presented)
{
    if (accountSettingsPresented_ == presented)
        return;
    if (presented)
        rememberFocus();
    accountSettingsPresented_ = presented;
    if (presented && !settingsSheet_) {
        settingsSheet_ = new AccountSettingsSheet(this);
        settingsSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(settingsSheet_, &QDialog::finished, this, [this] { setAccountSettingsPresented(false); });
        settingsSheet_->open();
    } else if (!presented && settingsSheet_) {
        settingsSheet_->close();
    }
    update();
}

bool InboxView::draftsVisible() const
{
    return showingDrafts_ && !mailbox_->showsSearchResults();
}

bool InboxView::canSearch() const
{
    return !composerDraft_ && !mailbox_->restoring() && !mailbox_->connecting();
}

InboxView::FocusedValues InboxView::focusedValues() const
{
    FocusedValues values;
    const QPointer<InboxView> self(const_cast<InboxView*>(this));
    // Each action checks again when it runs: a value that vanished in between does nothing.
    auto guarded = [self](auto present, auto act) -> std::function<void()> {
        return [self, present, act] {
            if (self && present(*self))
                act(*self);
        };
    };
    auto settingsPresent = [](const InboxView& v) { return !v.compactDraft() && !v.accountSettingsPresented_; };
    if (settingsPresent(*this))
        values.openSettingsAction = guarded(settingsPresent, [](InboxView& v) { v.openSettings(); });

    switch (rootScreen()) {
    case RootScreen::mailbox: {
        if (!compactDraft() && !accountSettingsPresented_) {
            values.sidebarVisible = sidebarVisible_;
            values.setSidebarVisible = [self](bool visible) {
                if (self && self->rootScreen() == RootScreen::mailbox && !self->compactDraft()
                    && !self->accountSettingsPresented_)
                    self->setSidebarVisible(visible);
            };
        }
        auto newMessagePresent = [](const InboxView& v) {
            return v.rootScreen() == RootScreen::mailbox && !v.composerDraft_ && !v.accountSettingsPresented_
                && !v.mailbox_->restoring() && !v.mailbox_->connecting();
        };
        if (newMessagePresent(*this))
            values.newMessageAction = guarded(newMessagePresent, [](InboxView& v) { v.startNewMessage(); });
        auto refreshPresent = [](const InboxView& v) {
            const Mailbox& m = *v.mailbox_;
            return v.rootScreen() == RootScreen::mailbox && !v.composerDraft_ && !v.accountSettingsPresented_
                && !v.showingDrafts_ && !m.showsSearchResults() && m.connected() && !m.isLoading() && !m.connecting()
                && !m.modifying();
        };
        if (refreshPresent(*this)) {
            values.refreshMailboxAction = guarded(refreshPresent, [](InboxView& v) {
                detach([](QPointer<Mailbox> store) -> QCoro::Task<void> {
                    if (store)
                        co_await store->refresh();
                }(QPointer<Mailbox>(v.mailbox_.get())));
            });
        }
        break;
    }
    case RootScreen::welcome: {
        auto demoPresent = [](const InboxView& v) {
            return v.rootScreen() == RootScreen::welcome && !v.mailbox_->connecting() && !v.accountSettingsPresented_;
        };
        if (demoPresent(*this))
            values.showDemoAction = guarded(demoPresent, [](InboxView& v) { v.showDemo(); });
        break;
    }
    case RootScreen::progress:
        break;
    }
    return values;
}

// ---------------------------------------------------------------------------------------------
// Actions

void InboxView::showDemo()
{
    showingDemo_ = true;
    update();
}

void InboxView::openSettings()
{
    setAccountMenuOpen(false);
    setAccountSettingsPresented(true);
}

void InboxView::showDrafts()
{
    closeConversation();
    mailbox_->endSearch();
    setSearchFocused(false);
    showingDrafts_ = true;
    update();
}

void InboxView::setSearchText(const QString& text)
{
    if (searchText_ == text)
        return;
    searchText_ = text;
    const std::optional<QString> before = mailbox_->searchText();
    mailbox_->search(text);
    if (mailbox_->searchText() != before)
        closeConversation();
    update();
}

void InboxView::refreshStore(QPointer<Mailbox> store)
{
    detach([](QPointer<Mailbox> store) -> QCoro::Task<void> {
        if (store)
            co_await store->refresh();
    }(store));
}

void InboxView::selectDestination(MailboxDestination destination)
{
    // The destination already shown, with nothing over it: nothing to do.
    if (!showingDrafts_ && destination == destination_ && path_.isEmpty() && !mailbox_->showsSearchResults())
        return;
    showingDrafts_ = false;
    closeConversation();
    mailbox_->endSearch();
    setSearchFocused(false);
    destination_ = destination;
    mailbox_->select(folderOf(destination));
    update();
}

void InboxView::openConversationFromList(const QString& id)
{
    walking_ = false;
    setSearchFocused(false);
    openedFromUnread_.clear();
    openConversation(id);
}

void InboxView::dismissSidePeak()
{
    if (sidePeakDraft()) {
        requestComposeDismissal();
        return;
    }
    closeConversation();
    update();
}

void InboxView::setSidePeakReadingWidth(std::optional<qreal> width)
{
    if (sidePeakReadingWidth_ == width)
        return;
    sidePeakReadingWidth_ = width;
    update();
}

void InboxView::toggleSidebar()
{
    sidebarMotion_ = clickAnimation(VeltronaMotion::sidebar());
    setSidebarVisible(!sidebarVisible_);
    sidebarMotion_.reset();
}

bool InboxView::searchFocused() const
{
    return mailboxScreen_ && mailboxScreen_->searchFieldFocused();
}

void InboxView::setSearchFocused(bool focused)
{
    if (mailboxScreen_)
        mailboxScreen_->setSearchFieldFocused(focused);
}

void InboxView::setFocusSearchWhenShown(bool focus)
{
    focusSearchWhenShown_ = focus;
}

void InboxView::setAccountMenuOpen(bool open)
{
    if (accountMenuOpen_ == open)
        return;
    accountMenuOpen_ = open;
    update();
}

void InboxView::toggleAccountMenu()
{
    setSearchFocused(false);
    accountMenuOpen_ = !accountMenuOpen_;
    if (accountMenuOpen_) {
        detach([](QPointer<Mailbox> store) -> QCoro::Task<void> {
            if (store)
                co_await store->updateBackgroundMailStatus();
        }(QPointer<Mailbox>(mailbox_.get())));
    }
    update();
}

QString InboxView::accountButtonName() const
{
    if (const std::optional<QString> name = mailbox_->accountName())
        return *name;
    return mailbox_->connected() ? QStringLiteral("Gmail") : QStringLiteral("Mode démo");
}

AccountMenuRows InboxView::accountMenuRows() const
{
    AccountMenuRows rows;
    const bool cancellable = canCancelAuthorization();
    // An account the keyring refused has its rights back once it is read: no new sign-in for them.
    if (mailbox_->connected() && !mailbox_->keyringRefused() && !cancellable
        && !(mailbox_->canModify() && mailbox_->canSend()))
        rows.authorizationTitle = mailbox_->canModify() ? QStringLiteral("Autoriser l’envoi")
                                                         : QStringLiteral("Autoriser les modifications");
    rows.connectionTitle = connectionLabel();
    rows.connectionIcon = cancellable ? VeltronaIcon::close
        : mailbox_->connected()       ? VeltronaIcon::signOut
                                      : VeltronaIcon::avatar;
    rows.connectionEnabled = canUseConnectionAction();
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Drafts and quitting

void InboxView::flushDrafts()
{
    mailbox_->drafts().flushAll();
}

void InboxView::requestQuit(std::function<void()> quit)
{
    if (unwrittenDraftsAlert_) {
        unwrittenDraftsAlert_->raise();
        unwrittenDraftsAlert_->activateWindow();
        return;
    }
    // A quit already waits for the drafts being written.
    if (quitWaitsFor_)
        return;
    DraftStore& drafts = mailbox_->drafts();
    quitWaitsFor_ = &drafts;
    drafts.writeEverything(this, [this, quit = std::move(quit)](qsizetype unwritten) {
        quitWaitsFor_ = nullptr;
        if (unwritten == 0)
            quit();
        else
            confirmQuitWithUnwrittenDrafts(unwritten, quit);
    });
}

void InboxView::confirmQuitWithUnwrittenDrafts(qsizetype count, std::function<void()> quit)
{
    auto* alert = new QMessageBox(this);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QString());
    const bool one = count == 1;
    alert->setText(one ? QStringLiteral("Le brouillon n’a pas pu être enregistré.")
                       : QStringLiteral("%1 brouillons n’ont pas pu être enregistrés.").arg(count));
    const QString consequence = one
        ? QStringLiteral("Si tu quittes maintenant, ses dernières modifications seront perdues. Son texte est toujours "
                         "dans la fenêtre : reste pour le copier ou pour libérer de la place, puis réessaie.")
        : QStringLiteral("Si tu quittes maintenant, leurs dernières modifications seront perdues. Leur texte est "
                         "toujours dans la fenêtre : reste pour le copier ou pour libérer de la place, puis réessaie.");
    const std::optional<QString> failure = mailbox_->drafts().failure();
    alert->setInformativeText(failure ? *failure + QStringLiteral("\n\n") + consequence : consequence);
    QPushButton* stay = alert->addButton(QStringLiteral("Rester"), QMessageBox::RejectRole);
    QPushButton* leave = alert->addButton(QStringLiteral("Quitter quand même"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(stay);
    alert->setEscapeButton(stay);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QDialog::finished, this, [this] { unwrittenDraftsAlert_ = nullptr; });
    connect(alert, &QMessageBox::buttonClicked, this, [leave, quit = std::move(quit)](QAbstractButton* button) {
        if (button == leave)
            quit();
    });
    unwrittenDraftsAlert_ = alert;
    if (QWidget* opener = window()->focusWidget())
        WindowActivation::returnFocusAfter(alert, opener);
    alert->open();
}

QMetaObject::Connection InboxView::followState(QObject* receiver, std::function<void()> changed)
{
    return connect(this, &InboxView::stateChanged, receiver, std::move(changed));
}

}  // namespace veltrona
