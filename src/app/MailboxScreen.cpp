#include "app/MailboxScreen.h"

#include "app/ConversationListArea.h"
#include "app/ConversationListView.h"
#include "app/InboxView.h"
#include "app/SearchField.h"
#include "app/Sidebar.h"
#include "app/VeltronaColors.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

MailboxScreen::MailboxScreen(InboxView* window, QWidget* parent) : QWidget(parent), window_(window)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sideColumn_ = new QWidget(this);
    sideColumn_->setFixedWidth(220);
    auto* side = new QVBoxLayout(sideColumn_);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    sidebar_ = new Sidebar(sideColumn_);
    side->addWidget(sidebar_, 1);
    accountButton_ = new QPushButton(sideColumn_);
    auto* account = new QHBoxLayout;
    account->setContentsMargins(12, 0, 12, 14);
    account->addWidget(accountButton_);
    side->addLayout(account);
    layout->addWidget(sideColumn_);

    separator_ = new QWidget(this);
    separator_->setFixedWidth(1);
    separator_->setAutoFillBackground(true);
    layout->addWidget(separator_);

    listArea_ = new ConversationListArea(window->mailbox(), this);
    layout->addWidget(listArea_, 1);
    setFocusProxy(listArea_->view());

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
    connect(accountButton_, &QPushButton::clicked, this, [this] {
        if (window_)
            window_->connectionAction();
    });
    connect(listArea_, &ConversationListArea::draftOpened, this, [this](const MailComposition& composition) {
        if (window_)
            window_->presentComposer(composition, [store = QPointer<Mailbox>(&window_->mailbox())](const SentMail&) {
                InboxView::refreshStore(store);
            });
    });
    connect(listArea_, &ConversationListArea::connectRequested, this, [this] {
        if (window_)
            window_->connectionAction();
    });
    connect(listArea_, &ConversationListArea::cancelRequested, this, [this] {
        if (window_)
            window_->cancelConnection();
    });
    refresh();
}

void MailboxScreen::refresh()
{
    if (!window_)
        return;
    const Mailbox& store = window_->mailbox();
    sideColumn_->setVisible(window_->sidebarVisible());
    separator_->setVisible(window_->sidebarVisible());
    QPalette line = separator_->palette();
    line.setColor(QPalette::Window, VeltronaColors::separator());
    separator_->setPalette(line);

    sidebar_->setSelection(window_->destination(), window_->showingDrafts(), store.showsSearchResults());
    sidebar_->setDraftsExist(!store.drafts().items().isEmpty());
    sidebar_->setComposerOpen(window_->composerDraft().has_value());
    // The store ended the search from elsewhere: the field follows.
    if (sidebar_->searchField()->text() != window_->searchText())
        sidebar_->searchField()->setText(window_->searchText());
    accountButton_->setText(window_->connectionLabel());
    accountButton_->setEnabled(window_->canUseConnectionAction());

    ConversationListArea::Context context;
    context.destination = window_->destination();
    context.showingDrafts = window_->showingDrafts();
    context.logoKey = window_->logoKey();
    context.refresh = window_->focusedValues().refreshMailboxAction;
    context.canCancelAuthorization = window_->canCancelAuthorization();
    context.canUseConnectionAction = window_->canUseConnectionAction();
    listArea_->setContext(std::move(context));
}

}  // namespace veltrona
