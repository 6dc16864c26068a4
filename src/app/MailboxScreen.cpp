#include "app/MailboxScreen.h"
#include "store/Mailbox.h"

#include "letters/HTMLLetterView.h"
#include "list/ConversationListArea.h"
#include "list/ConversationListView.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "platform/Concurrent.h"
#include "reading/ReadingPage.h"
#include "reading/SidePeakPanel.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veltrona {

namespace {

constexpr int sidebarWidth = 212;
// The sidebar and the clear strip over the separator line.
constexpr int columnWidth = sidebarWidth + 1;

// The sidebar column. While it comes in or goes out the sidebar slides by up to 24 points and
// fades; the column's width makes room for it.
class SideColumn final : public QWidget {
public:
    SideColumn(Sidebar* sidebar, QWidget* parent) : QWidget(parent), sidebar_(sidebar)
    {
        sidebar->setParent(this);
        setFixedWidth(columnWidth);
    }

    void setReveal(qreal reveal)
    {
        reveal_ = reveal;
        setFixedWidth(qRound(columnWidth * reveal));
        if (reveal < 1) {
            if (!effect_) {
                effect_ = new QGraphicsOpacityEffect(sidebar_);
                sidebar_->setGraphicsEffect(effect_);
            }
            effect_->setOpacity(reveal);
        } else if (effect_) {
            sidebar_->setGraphicsEffect(nullptr);
            effect_ = nullptr;
        }
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() { sidebar_->setGeometry(qRound(-24 * (1 - reveal_)), 0, sidebarWidth, height()); }

    Sidebar* sidebar_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    qreal reveal_ = 1;
};

}  // namespace

MailboxScreen::MailboxScreen(MailboxScreenHost* window, QWidget* parent) : QWidget(parent), window_(window)
{
    area_ = new QWidget(this);
    auto* layout = new QHBoxLayout(area_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebar_ = new Sidebar(nullptr);
    sideColumn_ = new SideColumn(sidebar_, area_);
    layout->addWidget(sideColumn_);

    listStack_ = new QStackedWidget(area_);
    listArea_ = new ConversationListArea(window->mailbox(), listStack_);
    listStack_->addWidget(listArea_);
    compactHolder_ = new QWidget(listStack_);
    auto* holder = new QVBoxLayout(compactHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    listStack_->addWidget(compactHolder_);
    layout->addWidget(listStack_, 1);
    setFocusProxy(listArea_->view());
    // In side peak the list keeps the focus beside the open panel: the paging keys are the panel's.
    listArea_->view()->installEventFilter(this);

    sidePeak_ = new SidePeakPanel(this);
    floatingToggle_ = new SidebarToggleBlock(this);
    floatingToggle_->hide();
    // The floating toggle stands where the sidebar was: read first.
    FocusOrder::placeBefore(floatingToggle_, area_);

    sidebarMotion_ = new QVariantAnimation(this);
    connect(sidebarMotion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setSidebarReveal(value.toReal()); });

    const auto toggle = [this] {
        if (window_)
            window_->toggleSidebar();
    };
    connect(sidebar_->toggleButton(), &QAbstractButton::clicked, this, toggle);
    connect(floatingToggle_->button(), &QAbstractButton::clicked, this, toggle);
    connect(sidebar_->newMessageButton(), &QAbstractButton::clicked, this, [this] {
        if (window_)
            window_->startNewMessage();
    });
    connect(sidebar_, &Sidebar::destinationClicked, this, [this](MailboxDestination destination) {
        if (window_)
            window_->selectDestination(destination);
    });
    connect(sidebar_, &Sidebar::draftsClicked, this, [this] {
        if (window_)
            window_->showDrafts();
    });
    connect(sidebar_->searchField(), &SearchField::textChanged, this, [this](const QString& text) {
        if (window_)
            window_->setSearchText(text);
    });
    // The search let go: the list of what it found (or the page shown), from the field at once.
    connect(sidebar_->searchField(), &SearchField::leaving, this, [this] { focusShownPage(actionFocusReason()); });
    connect(sidebar_->accountButton(), &QAbstractButton::clicked, this, [this] {
        if (window_)
            window_->toggleAccountMenu();
    });
    connect(listArea_, &ConversationListArea::conversationOpened, this, [this](const QString& id) {
        if (window_)
            window_->openConversationFromList(id);
    });
    connect(listArea_, &ConversationListArea::draftOpened, this, [this](const MailComposition& composition) {
        if (window_)
            window_->openDraft(composition);
    });
    connect(listArea_, &ConversationListArea::connectRequested, this, [this] {
        if (window_)
            window_->connectionAction();
    });
    connect(listArea_, &ConversationListArea::cancelRequested, this, [this] {
        if (window_)
            window_->cancelConnection();
    });
    connect(sidePeak_, &SidePeakPanel::backdropClicked, this, [this] {
        if (window_)
            window_->dismissSidePeak();
    });
    connect(sidePeak_->handle(), &SidePeakResizeHandle::widthChosen, this, [this](qreal width) {
        if (window_)
            window_->setSidePeakReadingWidth(width);
    });
    sidebarShown_ = window->sidebarVisible();
    setSidebarReveal(sidebarShown_ ? 1 : 0);
    followAppearance(this);
    refresh();
}

MailboxScreen::~MailboxScreen() = default;

QList<VeltronaIcon> MailboxScreen::firstFrameIcons()
{
    return {VeltronaIcon::search, VeltronaIcon::tray, VeltronaIcon::envelope, VeltronaIcon::sent,
            VeltronaIcon::archive, VeltronaIcon::avatar, VeltronaIcon::accountMenu, VeltronaIcon::sidebar,
            VeltronaIcon::newMessage, VeltronaIcon::refresh};
}

AccountButton* MailboxScreen::accountButton() const
{
    return sidebar_->accountButton();
}

SearchField* MailboxScreen::searchField() const
{
    return sidebar_->searchField();
}

int MailboxScreen::sidebarColumnWidth() const
{
    return sideColumn_->isVisible() ? sideColumn_->width() : 0;
}

bool MailboxScreen::sidebarAnimating() const
{
    return sidebarMotion_->state() == QAbstractAnimation::Running;
}

bool MailboxScreen::searchFieldFocused() const
{
    return sideColumn_->isVisible() && searchField()->hasFieldFocus();
}

void MailboxScreen::setSearchFieldFocused(bool focused)
{
    if (focused) {
        if (sideColumn_->isVisible() && searchField()->isEnabled())
            searchField()->focusField();
    } else if (searchField()->hasFieldFocus()) {
        searchField()->dropFocus();
    }
}

void MailboxScreen::refresh()
{
    if (!window_)
        return;
    refreshSidebarColumn();
    const Mailbox& store = window_->mailbox();
    sidebar_->setSelection(window_->destination(), window_->showingDrafts(), store.showsSearchResults());
    sidebar_->setDraftsExist(!store.drafts().items().isEmpty());
    sidebar_->setComposerOpen(window_->composerOpen());
    sidebar_->newMessageButton()->setEnabled(window_->canStartNewMessage());
    SearchField* field = searchField();
    field->setEnabled(window_->canSearch());
    // The store ended the search from elsewhere: the field follows.
    if (field->text() != window_->searchText())
        field->setText(window_->searchText());

    AccountButton* account = accountButton();
    account->setName(window_->accountButtonName());
    account->setMenuOpen(window_->accountMenuOpen());
    account->setPhotoURL(store.accountPhotoURL());

    ConversationListArea::Context context;
    context.destination = window_->destination();
    context.showingDrafts = window_->showingDrafts();
    context.logoKey = window_->logoKey();
    context.refresh = window_->refreshMailboxAction();
    context.canCancelAuthorization = window_->canCancelAuthorization();
    context.canUseConnectionAction = window_->canUseConnectionAction();
    listArea_->setContext(std::move(context));

    refreshLayoutMode();
    refreshAccountMenu();
    placeOverlays();
    // The search field was asked for while the sidebar was hidden: it takes the focus now that
    // it is on screen.
    if (sidebarShown_ && window_->focusSearchWhenShown()) {
        window_->setFocusSearchWhenShown(false);
        setSearchFieldFocused(true);
    }
}

void MailboxScreen::refreshSidebarColumn()
{
    const bool shown = window_->sidebarVisible();
    sidebar_->toggleButton()->setSidebarShown(shown);
    floatingToggle_->button()->setSidebarShown(shown);
    floatingToggle_->setVisible(!shown);
    if (shown == sidebarShown_)
        return;
    sidebarShown_ = shown;
    sidebarMotion_->stop();
    if (const std::optional<VeltronaMotionCurve> motion = window_->sidebarMotion()) {
        sidebarMotion_->setStartValue(sidebarReveal_);
        sidebarMotion_->setEndValue(shown ? 1.0 : 0.0);
        sidebarMotion_->setEasingCurve(motion->curve);
        sidebarMotion_->setDuration(motion->milliseconds);
        sideColumn_->setVisible(true);
        sidebarMotion_->start();
    } else {
        setSidebarReveal(shown ? 1 : 0);
    }
}

void MailboxScreen::setSidebarReveal(qreal reveal)
{
    sidebarReveal_ = reveal;
    static_cast<SideColumn*>(sideColumn_)->setReveal(reveal);
    sideColumn_->setVisible(reveal > 0);
    update();
}

void MailboxScreen::refreshLayoutMode()
{
    const QStringList& path = window_->path();
    const bool compact = window_->displayMode() == MailDisplay::compact;
    const std::optional<Conversation> opened = window_->openedConversation();

    // The list's focus row follows the conversation opened (the arrow keys, the reading page's
    // buttons), so that it stands there once the list is back.
    if (path.isEmpty()) {
        followedOpen_.reset();
    } else if (followedOpen_ != path.last()) {
        followedOpen_ = path.last();
        listArea_->view()->setCurrentID(path.last());
    }
    // Where the focus is before pages come and go.
    QWidget* focus = window()->focusWidget();
    const QString focusName = focus ? focus->accessibleName() : QString();
    const bool focusInList = focus && listArea_->isAncestorOf(focus);
    const bool focusInCompactPage = focus && compactPage_ && compactPage_->isAncestorOf(focus);
    const bool focusInSidePage = focus && sidePeakPage_ && sidePeakPage_->isAncestorOf(focus);
    QWidget* newCompactPage = nullptr;
    QWidget* newSidePage = nullptr;
    // Pages hiding with the focus leave it in place until it is given below.
    const FocusOrder::HandOver handOver;

    // Compact: the list, or the pushed page of the path's last conversation in its place.
    if (compact && !path.isEmpty()) {
        if (compactPageID_ != path.last()) {
            if (compactPage_)
                compactPage_->deleteLater();
            compactPageID_ = path.last();
            // A conversation no longer in the list shows an empty page.
            compactPage_ = opened ? window_->readingPage(*opened, false, compactHolder_) : new QWidget(compactHolder_);
            compactHolder_->layout()->addWidget(compactPage_);
            // Shown now, not once the event loop comes round: a page still hidden has no control
            // to take the focus, which would go to the page itself, a nameless part, first.
            compactPage_->show();
            if (focusInList || focusInCompactPage || !focus)
                newCompactPage = compactPage_;
        }
        // A conversation opened from the list takes the list's place, and the focus with it; one
        // that replaces another keeps the focus on the same control. The page takes the focus
        // before the list hides: Qt would otherwise pass it from the hidden list to a control on
        // the way, which a screen reader would announce.
        if (newCompactPage) {
            compactHolder_->show();
            focusReadingPage(newCompactPage, focusInCompactPage ? focusName : QString());
        }
        listStack_->setCurrentWidget(compactHolder_);
    } else {
        // Back to the list: the focus goes to the row of the conversation just left.
        if (focusInCompactPage && listStack_->currentWidget() != listArea_) {
            listArea_->show();
            listArea_->view()->setFocus(actionFocusReason());
        }
        if (compactPage_)
            compactPage_->deleteLater();
        compactPage_ = nullptr;
        compactPageID_.reset();
        listStack_->setCurrentWidget(listArea_);
    }

    // Side peak: the open conversation in the panel; it stays alive beneath a side-peak composer.
    // The panel moves in and out after a click only.
    const bool wasShowing = sidePeak_->isShowingPanel();
    if (!compact && opened) {
        if (sidePeakPageID_ != opened->id) {
            QWidget* previous = sidePeakPage_;
            sidePeakPageID_ = opened->id;
            sidePeakPage_ = window_->readingPage(*opened, true, nullptr);
            sidePeak_->setReadingPage(sidePeakPage_);
            if (focusInSidePage)
                newSidePage = sidePeakPage_;
            if (previous)
                previous->deleteLater();
        }
    } else if (sidePeakPage_ || sidePeakPageID_) {
        if (!window_->sidePeakComposerOpen())
            sidePeak_->slideOut(clickAnimation(VeltronaMotion::panelOut()));
        QWidget* previous = sidePeakPage_;
        sidePeakPageID_.reset();
        sidePeakPage_ = nullptr;
        sidePeak_->setReadingPage(nullptr);
        // The panel goes with the focus in it: the list has it again, where the conversation was.
        if (focusInSidePage)
            listArea_->view()->setFocus(actionFocusReason());
        if (previous)
            previous->deleteLater();
    }
    if (!wasShowing && sidePeak_->isShowingPanel())
        sidePeak_->slideIn(clickAnimation(VeltronaMotion::panelIn()));
    sidePeak_->setChosenWidth(window_->sidePeakReadingWidth());
    // A side-peak composer makes the list inert; the reading panel does not.
    listStack_->setEnabled(!window_->sidePeakComposerOpen());
    if (newSidePage)
        focusReadingPage(newSidePage, focusName);
}

void MailboxScreen::focusReadingPage(QWidget* page, const QString& name)
{
    const Qt::FocusReason reason = actionFocusReason();
    if (!name.isEmpty()) {
        for (QWidget* stop : FocusOrder::stops(page)) {
            if (stop->accessibleName() == name) {
                FocusOrder::give(stop, reason);
                return;
            }
        }
    }
    // The pane's own controls first, before the notices above it.
    auto* reading = qobject_cast<ReadingPage*>(page);
    if (!(reading && FocusOrder::focusFirst(reading->readingView(), reason)) && !FocusOrder::focusFirst(page, reason))
        page->setFocus(reason);
}

void MailboxScreen::focusShownPage(Qt::FocusReason reason)
{
    if (compactPage_ && listStack_->currentWidget() == compactHolder_)
        focusReadingPage(compactPage_, QString());
    else
        listArea_->view()->setFocus(reason);
}

bool MailboxScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == listArea_->view() && event->type() == QEvent::KeyPress) {
        auto* reading = qobject_cast<ReadingPage*>(sidePeakPage_.data());
        if (reading && reading->isVisible() && reading->readingView()->pageByKey(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MailboxScreen::refreshAccountMenu()
{
    const bool open = window_->accountMenuOpen() && sidebarShown_;
    if (!open) {
        if (accountMenu_) {
            // A menu closed with the focus in it gives the focus back to its button.
            if (QWidget* focus = window()->focusWidget(); focus && accountMenu_->isAncestorOf(focus))
                accountButton()->setFocus(actionFocusReason());
            // The click monitor may be the caller: the panel goes once it has returned.
            accountMenu_->hide();
            accountMenu_->deleteLater();
            accountMenu_ = nullptr;
        }
        return;
    }
    bool opened = false;
    if (!accountMenu_) {
        auto* panel = new AccountMenuPanel(this);
        connect(panel, &AccountMenuPanel::settingsChosen, this, [this] {
            if (window_)
                window_->openSettings();
        });
        connect(panel, &AccountMenuPanel::authorizationChosen, this, [this] {
            if (window_)
                window_->authorizeGmail();
        });
        connect(panel, &AccountMenuPanel::connectionChosen, this, [this] {
            if (window_)
                window_->connectionAction();
        });
        connect(panel, &AccountMenuPanel::dismissRequested, this, [this] {
            if (window_)
                window_->setAccountMenuOpen(false);
        });
        // Read just after the button that opens it.
        FocusOrder::placeAfter(panel, sidebar_->accountSlot());
        new AccountMenuClickMonitor(panel, accountButton(), [self = QPointer<MailboxScreen>(this)] {
            if (self && self->window_)
                self->window_->setAccountMenuOpen(false);
        });
        accountMenu_ = panel;
        panel->show();
        opened = true;
    }
    accountMenu_->setRows(window_->accountMenuRows());
    // Opened from the keyboard, the menu takes the focus on its first entry, as a menu does.
    if (opened && !handlingMouseButtonEvent())
        FocusOrder::focusFirst(accountMenu_, Qt::ShortcutFocusReason);
}

void MailboxScreen::placeOverlays()
{
    area_->setGeometry(rect());
    sidePeak_->setGeometry(rect());
    floatingToggle_->setGeometry(0, 0, 12 + 34, 48);
    // Back to front: the mail area, the side-peak overlay, the floating sidebar toggle (which stays
    // clickable above the backdrop and the panel), the account menu.
    sidePeak_->raise();
    floatingToggle_->raise();
    if (accountMenu_) {
        const QRect anchor(sidebar_->accountSlot()->mapTo(this, QPoint(0, 0)), sidebar_->accountSlot()->size());
        accountMenu_->place(anchor);
        accountMenu_->raise();
    }
}

void MailboxScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once the mailbox has been on screen for a moment, the web engine starts in the background,
    // so that the first HTML letter does not wait for it; a launch never pays for it.
    static bool asked = false;
    if (!asked) {
        asked = true;
        QTimer::singleShot(letterweb::warmUpDelayMs, qApp, [] { letterweb::warmUp(); });
    }
}

void MailboxScreen::resizeEvent(QResizeEvent*)
{
    placeOverlays();
}

void MailboxScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), VeltronaColors::textBackground());
    // The sidebar's separator, under the column's clear strip.
    QColor line = VeltronaColors::separator();
    line.setAlphaF(line.alphaF() * float(sidebarReveal_));
    painter.fillRect(QRect(sidebarWidth, 0, 1, height()), line);
}

}  // namespace veltrona
