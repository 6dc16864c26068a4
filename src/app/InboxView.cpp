#include "app/InboxView.h"

#include "app/CompactComposerOverlay.h"
#include "app/GmailWelcomeView.h"
#include "app/GoogleEndpoints.h"
#include "app/MailboxScreen.h"
#include "app/OpeningProgress.h"
#include "app/SidePeakPanel.h"
#include "compose/ComposeView.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaSettings.h"
#include "look/WindowActivation.h"
#include "platform/Concurrent.h"
#include "settings/AccountSettingsSheet.h"

#include <QApplication>
#include <QFileDialog>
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
        FocusOrder::give(target, reason);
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
        welcome->setNotice(mailbox_->notice());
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
    showRootScreen();
    layoutComposer();
    returnFocus();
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

std::optional<InboxView::ComposerDraft> InboxView::compactDraft() const
{
    if (composerDraft_ && composerDraft_->displayMode == MailDisplay::compact)
        return composerDraft_;
    return std::nullopt;
}

std::optional<InboxView::ComposerDraft> InboxView::sidePeakDraft() const
{
    if (composerDraft_ && composerDraft_->displayMode == MailDisplay::sidePeak)
        return composerDraft_;
    return std::nullopt;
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
    if (mailbox_->connected() && !cancellable && !(mailbox_->canModify() && mailbox_->canSend()))
        rows.authorizationTitle = mailbox_->canModify() ? QStringLiteral("Autoriser l’envoi")
                                                         : QStringLiteral("Autoriser les modifications");
    rows.connectionTitle = connectionLabel();
    rows.connectionIcon = cancellable ? VeltronaIcon::close
        : mailbox_->connected()       ? VeltronaIcon::signOut
                                      : VeltronaIcon::avatar;
    rows.connectionEnabled = canUseConnectionAction();
    return rows;
}

void InboxView::layoutComposer()
{
    SidePeakPanel* panel = mailboxScreen_ ? mailboxScreen_->sidePeakPanel() : nullptr;
    if (!composerDraft_) {
        if (panel && composer_ && panel->isShowingPanel()) {
            // Leaving an empty panel behind, the composer slides out with it after a click.
            const bool last = !mailboxScreen_->sidePeakPage();
            if (last)
                panel->slideOut(clickAnimation(VeltronaMotion::panelOut()));
        }
        if (panel)
            panel->setComposer(nullptr);
        if (composer_)
            disconnect(this, nullptr, composer_, nullptr);
        if (compactOverlay_) {
            // The card takes its composer with it: after a click it slides down and fades first,
            // after a key or a menu command (or with reduced motion) it goes at once.
            if (compactOverlay_->composer() == composer_)
                composer_ = nullptr;
            compactOverlay_->disappear(clickAnimation(VeltronaMotion::composerOut()));
        }
        compactOverlay_ = nullptr;
        if (composer_)
            composer_->deleteLater();
        composer_ = nullptr;
        return;
    }
    const bool compact = composerDraft_->displayMode == MailDisplay::compact;
    const auto presentation = compact ? ComposeView::Presentation::compact : ComposeView::Presentation::sidePeak;
    if (composer_ && (composer_->composition().id != composerDraft_->composition.id
                      || composer_->presentation() != presentation)) {
        if (panel)
            panel->setComposer(nullptr);
        composer_->deleteLater();
        composer_ = nullptr;
    }
    if (!composer_) {
        // An opening composer takes the focus from the search field, now and after "/".
        focusSearchWhenShown_ = false;
        setSearchFocused(false);
        // Opened by a click it moves in; by a key, a menu command or under reduced motion it is
        // simply there.
        const std::optional<VeltronaMotionCurve> motion =
            clickAnimation(compact ? VeltronaMotion::composerIn() : VeltronaMotion::panelIn());
        if (compact) {
            if (!compactOverlay_) {
                compactOverlay_ = new CompactComposerOverlay(this);
                connect(compactOverlay_, &CompactComposerOverlay::backdropClicked, this,
                        &InboxView::requestComposeDismissal);
            }
            composer_ = composer(*composerDraft_, presentation, compactOverlay_->card());
            compactOverlay_->setComposer(composer_);
            compactOverlay_->setGeometry(rect());
            compactOverlay_->show();
            compactOverlay_->raise();
            compactOverlay_->appear(motion);
        } else {
            composer_ = composer(*composerDraft_, presentation, panel);
            if (panel) {
                const bool wasShowing = panel->isShowingPanel();
                panel->setComposer(composer_);
                if (!wasShowing)
                    panel->slideIn(motion);
            }
        }
        composer_->setFocus(Qt::OtherFocusReason);
    }
    if (compact && compactOverlay_) {
        compactOverlay_->setGeometry(rect());
        compactOverlay_->raise();
    } else if (compactOverlay_) {
        compactOverlay_->hide();
        compactOverlay_->deleteLater();
        compactOverlay_ = nullptr;
    }
}

void InboxView::flushDrafts()
{
    mailbox_->drafts().flushAll();
}

// ---------------------------------------------------------------------------------------------
// Sign-in

bool InboxView::canCancelAuthorization() const
{
    return mailbox_->authorizing();
}

bool InboxView::canUseConnectionAction() const
{
    return canCancelAuthorization()
        || (!mailbox_->restoring() && !mailbox_->isLoading() && !mailbox_->connecting() && !mailbox_->modifying());
}

QString InboxView::connectionLabel() const
{
    if (canCancelAuthorization())
        return QStringLiteral("Annuler l’autorisation");
    if (mailbox_->connected())
        return QStringLiteral("Déconnexion");
    if (GoogleCredentials::packagedURL())
        return QStringLiteral("Se connecter avec Google");
    return QStringLiteral("Connexion");
}

void InboxView::connectionAction()
{
    if (canCancelAuthorization()) {
        cancelConnection();
        return;
    }
    if (mailbox_->connected()) {
        setAccountMenuOpen(false);
        confirmDisconnection();
        return;
    }
    if (const std::optional<QString> packaged = GoogleCredentials::packagedURL())
        connectGmail(*packaged);
    else
        selectCredentials();
}

void InboxView::connectGmail(const QString& clientFile)
{
    setAccountMenuOpen(false);
    setSearchFocused(false);
    startConnection(clientFile);
}

void InboxView::authorizeGmail()
{
    startConnection(std::nullopt);
}

void InboxView::cancelConnection()
{
    if (connection_)
        connection_->cancel();
}

void InboxView::startConnection(std::optional<QString> clientFile)
{
    Cancellation cancellation;
    connection_ = cancellation;
    detach(runConnection(QPointer<Mailbox>(mailbox_.get()), std::move(clientFile), cancellation));
}

QCoro::Task<void> InboxView::runConnection(QPointer<Mailbox> store, std::optional<QString> clientFile,
                                           Cancellation cancellation)
{
    if (store)
        co_await store->connect(std::move(clientFile), std::move(cancellation));
}

void InboxView::selectCredentials()
{
    if (credentialsPanel_)
        return;
    auto* panel = new QFileDialog(this, QStringLiteral("Choisir les identifiants OAuth Google"));
    // Qt's own dialog: the system one cannot rename its accept button.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(QStringLiteral("JSON (*.json)"));
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Connecter"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // One panel, one sign-in: the panel may report its choice again as it closes.
    connect(
        panel, &QFileDialog::fileSelected, this,
        [this](const QString& file) {
            if (!file.isEmpty())
                connectGmail(file);
        },
        Qt::SingleShotConnection);
    connect(panel, &QDialog::finished, this, [this] {
        credentialsPanel_ = nullptr;
        // The desktop may leave no window active once the panel is gone: this one asks to be,
        // so that keys reach it again.
        QTimer::singleShot(0, this, [this] {
            if (QApplication::activeModalWidget() || !window()->isVisible())
                return;
            window()->raise();
            window()->activateWindow();
        });
    });
    // The keys come back to the control that opened the panel, when it is still there (the
    // connection, once started, shows a control of its own).
    if (QWidget* opener = QApplication::focusWidget(); opener && opener->window() == window())
        WindowActivation::returnFocusAfter(panel, opener);
    credentialsPanel_ = panel;
    // Hung from the top of the window, as a sheet, rather than centred over it: centred, the panel
    // covers the whole welcome screen and the window looks blank around it.
    const QRect window = this->window()->frameGeometry();
    const QPoint contentTop = mapToGlobal(QPoint(0, 0));
    panel->move(window.x() + (window.width() - panel->width()) / 2, contentTop.y());
    panel->open();
}

void InboxView::confirmDisconnection()
{
    if (disconnectionAlert_)
        return;
    auto* alert = new QMessageBox(this);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QString());
    alert->setText(QStringLiteral("Se déconnecter du compte Gmail ?"));
    alert->setInformativeText(QStringLiteral("Veltrona reviendra à l’écran de connexion. Tes brouillons resteront sur "
                                             "cet ordinateur."));
    QPushButton* cancel = alert->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    QPushButton* signOut = alert->addButton(QStringLiteral("Se déconnecter"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QDialog::finished, this, [this] { disconnectionAlert_ = nullptr; });
    connect(alert, &QMessageBox::buttonClicked, this, [this, signOut](QAbstractButton* button) {
        if (button != signOut)
            return;
        detach([](QPointer<Mailbox> store) -> QCoro::Task<void> {
            if (store)
                co_await store->disconnect();
        }(QPointer<Mailbox>(mailbox_.get())));
    });
    disconnectionAlert_ = alert;
    // Back to the control that asked (the account button once its menu has closed).
    if (QWidget* opener = window()->focusWidget())
        WindowActivation::returnFocusAfter(alert, opener);
    alert->open();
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
