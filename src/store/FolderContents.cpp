#include "store/FolderContents.h"

#include <QDateTime>

namespace veltrona {

FolderContents::FolderContents(MailFolder folder, QList<Conversation> conversations)
    : folder(folder), conversations_(std::move(conversations))
{
}

void FolderContents::setConversations(QList<Conversation> conversations)
{
    conversations_ = std::move(conversations);
    Q_EMIT changed();
}

bool FolderContents::sortsBefore(const Conversation& a, const Conversation& b)
{
    // Seconds since 1 January 2001 of the distant past stand for a missing date.
    const qint64 distantPast = std::numeric_limits<qint64>::min();
    const qint64 left = a.date ? a.date->toMSecsSinceEpoch() : distantPast;
    const qint64 right = b.date ? b.date->toMSecsSinceEpoch() : distantPast;
    if (left != right)
        return left > right;
    return a.id > b.id;
}

void FolderContents::insertByDate(const Conversation& conversation)
{
    qsizetype index = 0;
    while (index < conversations_.size() && !sortsBefore(conversation, conversations_[index]))
        ++index;
    conversations_.insert(index, conversation);
    Q_EMIT changed();
}

void FolderContents::appendPendingAction(Conversation conversation, ConversationAction action)
{
    pendingActions_.push_back({std::move(conversation), action});
    Q_EMIT changed();
}

void FolderContents::clearPendingActions()
{
    pendingActions_.clear();
    Q_EMIT changed();
}

void FolderContents::setNextPageTask(std::optional<Cancellation> task)
{
    const bool had = nextPageTask_.has_value();
    nextPageTask_ = std::move(task);
    if (had || nextPageTask_)
        Q_EMIT changed();
}

}  // namespace veltrona
