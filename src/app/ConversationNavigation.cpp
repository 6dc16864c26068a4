// Opening and closing conversations, their neighbours for the arrow keys, the window's single-key
// shortcuts and the reading page.
#include "app/InboxView.h"

#include "look/ClickAnimation.h"
#include "look/MailboxShortcuts.h"
#include "reading/ReadingPage.h"

namespace veltrona {

void InboxView::openConversation(const QString& id)
{
    if (destination_ == MailboxDestination::unread && !mailbox_->showsSearchResults())
        openedFromUnread_.insert(id);
    setSearchFocused(false);
    // The panel slides in only when it appears after a click; a conversation replacing another
    // in the open panel, or a page pushed in compact, moves nothing of the panel.
    if (displayMode_ == MailDisplay::sidePeak && path_.isEmpty())
        pathMotion_ = clickAnimation(VeltronaMotion::panelIn());
    else
        pathMotion_.reset();
    path_ = QStringList{id};
    update();
}

void InboxView::closeConversation()
{
    walking_ = false;
    if (path_.isEmpty())
        return;
    pathMotion_.reset();
    if (displayMode_ == MailDisplay::sidePeak)
        pathMotion_ = clickAnimation(VeltronaMotion::panelOut());
    path_.clear();
    // The window also closes the conversation while it reacts to the store, inside update():
    // the layout follows on the next turn of the event loop instead of from within that pass.
    QMetaObject::invokeMethod(this, &InboxView::update, Qt::QueuedConnection);
}

std::optional<Conversation> InboxView::openedConversation() const
{
    if (path_.isEmpty())
        return std::nullopt;
    const ConversationList& list = mailbox_->shownList();
    if (const qsizetype row = list.indexOf(path_.last()); row >= 0)
        return list.at(row);
    return std::nullopt;
}

InboxView::Neighbors InboxView::conversationNeighbors(const QString& id) const
{
    // The unread destination lists only unread conversations; the ones read from it stay among
    // the neighbours, so that reading one (which marks it read) does not lose the reader's place.
    const bool unreadOnly = destination_ == MailboxDestination::unread && !mailbox_->showsSearchResults();
    // Row by row: the reading page asks on every change of the list, and the list as one copy
    // would be made again after each.
    const ConversationList& list = mailbox_->shownList();
    std::optional<QString> before;
    bool found = false;
    Neighbors neighbors;
    for (qsizetype row = 0; row < list.size(); ++row) {
        const Conversation& conversation = list.at(row);
        if (unreadOnly && !conversation.unread && !openedFromUnread_.contains(conversation.id))
            continue;
        if (found) {
            neighbors.next = conversation.id;
            break;
        }
        if (conversation.id == id) {
            found = true;
            neighbors.previous = before;
            continue;
        }
        before = conversation.id;
    }
    if (!found)
        return {};
    return neighbors;
}

bool InboxView::navigateConversation(MailboxNavigationDirection direction)
{
    if (composerDraft_ || accountMenuOpen_ || path_.isEmpty())
        return false;
    const Neighbors neighbors = conversationNeighbors(path_.last());
    const std::optional<QString>& target =
        direction == MailboxNavigationDirection::previous ? neighbors.previous : neighbors.next;
    if (target) {
        walking_ = true;
        openConversation(*target);
    }
    return true;
}

bool InboxView::searchShortcut()
{
    if (!canSearch())
        return false;
    closeConversation();
    setAccountMenuOpen(false);
    if (sidebarVisible_) {
        setSearchFocused(true);
    } else {
        // The screen gives the field the focus once the sidebar is on screen.
        setFocusSearchWhenShown(true);
        setSidebarVisible(true);
    }
    update();
    return true;
}

bool InboxView::archiveShortcut()
{
    if (composerDraft_)
        return false;
    const std::optional<Conversation> opened = openedConversation();
    if (!opened || !mailbox_->canChangeConversation() || !mailbox_->offersArchiving(*opened))
        return false;
    mailbox_->modify(opened->id, ConversationAction::archive);
    return true;
}

void InboxView::installShortcuts()
{
    watchInputEvents();
    MailboxShortcuts::Callbacks callbacks;
    const QPointer<InboxView> self(this);
    callbacks.archive = [self] { return self && self->archiveShortcut(); };
    callbacks.search = [self] { return self && self->searchShortcut(); };
    callbacks.navigate = [self](MailboxNavigationDirection direction) {
        return self && self->navigateConversation(direction);
    };
    // The keys are the mailbox's only while its screen is the one shown.
    auto view = [self]() -> QWidget* {
        if (!self || self->rootScreen() != RootScreen::mailbox)
            return nullptr;
        return self->currentScreen();
    };
    new MailboxShortcuts(std::move(view), std::move(callbacks), this);
}

QWidget* InboxView::readingPage(const Conversation& conversation, bool inSidePeak, QWidget* parent)
{
    const QPointer<InboxView> self(this);
    ReadingView::Actions actions;
    // The pane's arrows walk from conversation to conversation, as the arrow keys do.
    actions.openConversation = [self](const QString& id) {
        if (!self)
            return;
        self->walking_ = true;
        self->openConversation(id);
    };
    actions.closeConversation = [self] {
        if (!self)
            return;
        self->closeConversation();
        self->update();
    };
    actions.authorizeSending = whileAlive(&InboxView::authorizeGmail);
    actions.cancelAuthorization = whileAlive(&InboxView::cancelConnection);
    actions.presentComposer = [self](const MailComposition& composition, std::function<void(const SentMail&)> onSent) {
        if (self)
            self->presentComposer(composition, std::move(onSent));
    };
    auto* page = new ReadingPage(this, conversation, inSidePeak, std::move(actions), parent);
    if (std::exchange(walking_, false))
        page->readingView()->loadOnceSettled();
    return page;
}

}  // namespace veltrona
