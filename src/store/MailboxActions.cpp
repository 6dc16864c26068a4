// Archiving and read changes: label changes on Gmail, applied to every list only once accepted.
#include "store/Mailbox.h"

#include "platform/Concurrent.h"

#include <algorithm>

namespace veltrona {

// Decides whether modify() may start a change. Without an account the missing right does not
// matter, since the demo's rows change locally. Only the shown folder's loading and paging block
// it, so another folder may still be loading when apply() runs.
bool Mailbox::canChangeConversation() const
{
    const FolderContents& shownFolder = *contents(folder());
    if (connected() && !canModify())
        return false;
    return !restoring() && !connecting() && !shownFolder.loading() && !modifying() && !shownFolder.nextPageTask();
}

bool Mailbox::offersArchiving(const Conversation& conversation) const
{
    // Search rows can come from outside the inbox, so the row's own flag decides, and an unknown
    // flag counts as not in the inbox.
    if (searchResults_)
        return conversation.isInInbox.value_or(false);
    return folder() == MailFolder::inbox;
}

void Mailbox::modify(const QString& conversationID, ConversationAction action)
{
    if (!canChangeConversation())
        return;
    const QList<Conversation>& rows = conversations();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Conversation& c) { return c.id == conversationID; });
    if (found == rows.end())
        return;
    // Copied because apply() changes the lists `found` points into, and runModify() needs the row
    // after its wait.
    const Conversation row = *found;
    if (action == ConversationAction::markRead && !row.unread)
        return;
    if (action == ConversationAction::archive && !offersArchiving(row))
        return;
    if (!connected()) {
        apply(action, row);
        return;
    }
    // Set before the task starts, so canChangeConversation() refuses a second change until
    // runModify() ends.
    setModifying(true);
    setAccountNotice(std::nullopt);
    auto task = runModify(conversationID, action, row);
    detach(std::move(task));
}

QCoro::Task<void> Mailbox::runModify(QString conversationID, ConversationAction action, Conversation row)
{
    const Cancellation alive = lifetime_;
    std::exception_ptr failure;
    try {
        // gmail() keeps its operation's result in a variable, which void cannot be, hence the
        // unused true.
        std::function<QCoro::Task<bool>(GmailClient)> operation = [conversationID, action](GmailClient client) -> QCoro::Task<bool> {
            co_await client.modify(conversationID, action);
            co_return true;
        };
        co_await gmail(std::move(operation));
    } catch (...) {
        failure = std::current_exception();
    }
    // The store may be gone after the wait, so the copied flag is tested before any member is
    // touched.
    if (alive.isCancelled())
        co_return;
    if (!failure) {
        apply(action, row);
    } else if (!isCancellation(failure)) {
        try {
            std::rethrow_exception(failure);
        } catch (const GmailError& error) {
            // Gmail refused the right itself, so further changes are blocked while connected.
            if (error.kind() == GmailError::Kind::ModificationPermission)
                setCanModify(false);
            setAccountNotice(error.description());
        } catch (...) {
            setAccountNotice(describe(failure));
        }
    }
    setModifying(false);
}

void Mailbox::apply(ConversationAction action, const Conversation& row)
{
    // The inbox's current row is preferred over the copy taken before the request.
    const QList<Conversation>& inboxRows = inbox_->conversations();
    const auto inInbox = std::find_if(inboxRows.begin(), inboxRows.end(), [&](const Conversation& c) { return c.id == row.id; });
    const Conversation reference = inInbox != inboxRows.end() ? *inInbox : row;

    QList<std::shared_ptr<FolderContents>> concerned;
    if (action == ConversationAction::archive)
        concerned = {inbox_, archived_};
    else
        concerned = {inbox_, sent_, archived_};
    for (const auto& contents : concerned) {
        // A loading folder gets the action recorded as well as applied, and is not persisted in
        // that state.
        if (contents->loading())
            contents->appendPendingAction(reference, action);
        updateRow(reference, action, *contents);
        if (!contents->loading())
            persist(contents);
    }

    if (searchResults_) {
        ConversationList& list = searchResults_->list();
        if (const qsizetype index = list.indexOf(row.id); index >= 0) {
            Conversation changed = list.at(index);
            // An archived row stays in the results, but offersArchiving() then turns false for it.
            if (action == ConversationAction::archive)
                changed.isInInbox = false;
            else
                changed.unread = action == ConversationAction::markUnread;
            list.replaceAt(index, changed);
        }
    }
}

}  // namespace veltrona
