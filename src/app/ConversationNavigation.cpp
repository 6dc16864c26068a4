// Opening and closing conversations, their neighbours for the arrow keys, and the reading page.
#include "app/InboxView.h"

#include <QLabel>

namespace veltrona {

void InboxView::openConversation(const QString& id)
{
    path_ = QStringList{id};
    update();
}

void InboxView::closeConversation()
{
    path_.clear();
}

std::optional<Conversation> InboxView::openedConversation() const
{
    if (path_.isEmpty())
        return std::nullopt;
    for (const Conversation& conversation : mailbox_->conversations())
        if (conversation.id == path_.last())
            return conversation;
    return std::nullopt;
}

InboxView::Neighbors InboxView::conversationNeighbors(const QString&) const
{
    return {};
}

bool InboxView::navigateConversation(MailboxNavigationDirection)
{
    return false;
}

bool InboxView::searchShortcut()
{
    return false;
}

QWidget* InboxView::readingPage(const Conversation& conversation, bool, QWidget* parent)
{
    return new QLabel(conversation.subject, parent);
}

}  // namespace veltrona
