#include "store/FolderContents.h"

namespace veltrona {

FolderContents::FolderContents(MailFolder folder, QList<Conversation> conversations)
    : folder(folder), list_(std::move(conversations))
{
}

void FolderContents::appendPendingAction(Conversation conversation, ConversationAction action)
{
    // Queued work of the load, not something a view shows: nobody is told.
    pendingActions_.push_back({std::move(conversation), action});
}

void FolderContents::clearPendingActions()
{
    pendingActions_.clear();
}

void FolderContents::setNextPageTask(std::optional<Cancellation> task)
{
    const bool had = nextPageTask_.has_value();
    nextPageTask_ = std::move(task);
    if (had || nextPageTask_)
        Q_EMIT changed();
}

}  // namespace veltrona
