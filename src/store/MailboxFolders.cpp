// The folders' lists: which one is shown, loading it and its further pages, and the rows that
// actions still on their way to Gmail change.
#include "store/Mailbox.h"

#include "platform/Concurrent.h"

#include <QSet>

#include <algorithm>

namespace veltrona {

std::shared_ptr<FolderContents> Mailbox::installed(MailFolder folder) const
{
    // The pointer is returned by value, so a coroutine that takes it keeps the contents alive even
    // if the store installs others. A value outside the enum falls back to the inbox.
    switch (folder) {
    case MailFolder::inbox:
        return inbox_;
    case MailFolder::sent:
        return sent_;
    case MailFolder::archived:
        return archived_;
    }
    return inbox_;
}

FolderContents& Mailbox::selected() const
{
    return *installed(folder());
}

bool Mailbox::isInstalled(const FolderContents* contents) const
{
    // Compares identity, not the folder's name: contents the store has since replaced no longer
    // count, and load() and appendPage() then leave them alone.
    return contents == inbox_.get() || contents == sent_.get() || contents == archived_.get();
}

const ConversationList& Mailbox::shownList() const
{
    // A search takes precedence over the folder, which stays selected behind it.
    if (searchResults_)
        return searchResults_->list();
    return selected().list();
}

void Mailbox::updateShownList()
{
    // A list that was destroyed meanwhile reads as null here, so a new list at its address is
    // still told.
    const ConversationList* shown = &shownList();
    if (shownList_ != shown) {
        shownList_ = shown;
        Q_EMIT shownListChanged();
    }
    // The views have left an ended search's list by now.
    retiredSearch_.reset();
}

bool Mailbox::isLoading() const
{
    return selected().loading();
}

// Switches folder and starts a load of the new one, keeping whatever rows it already has in view
// meanwhile. The load runs only with an open account; otherwise just the selection changes.
void Mailbox::select(MailFolder folder)
{
    if (folder == this->folder())
        return;
    // Work that the pacer still holds back for the folder left waits for nobody now; the folder
    // loads again when it is shown again.
    if (waits_.contains(folderWaitKey(this->folder()))) {
        // Must happen before setFolder(), since selected() and the wait key both follow the
        // current folder. The cancelled load reports no error, because cancellations are filtered
        // out there.
        FolderContents& left = selected();
        left.loadTask().cancel();
        if (left.nextPageTask())
            left.nextPageTask()->cancel();
    }
    setFolder(folder);
    updateShownList();
    // load() itself turns down a folder that is already loading, so switching back and forth does
    // not start a second one.
    if (connected() && !restoring() && auth_->cacheKey())
        detach(load(installed(folder), std::nullopt));
}

// Does whichever step the account still needs: reading the refused keyring again, loading the
// folder of an open account, or opening the account first. It gives way silently to a connection,
// a change or a sign-out in progress.
QCoro::Task<void> Mailbox::refresh()
{
    if (!connected() || connecting() || modifying() || signingOut_)
        co_return;
    if (keyringRefused()) {
        co_await retryStoredAccount();
        co_return;
    }
    setAccountNotice(std::nullopt);
    // A cache key means the account is open, so only the folder is left to load.
    if (auth_->cacheKey()) {
        co_await load(installed(folder()), std::nullopt);
        co_return;
    }
    const Cancellation alive = lifetime_;
    std::exception_ptr failure;
    try {
        co_await openAccount();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.isCancelled())
        co_return;
    // The connection is asked again after the wait: a sign-out in between makes the notice
    // pointless, and a cancellation is no failure to tell.
    if (failure && !isCancellation(failure) && connected())
        setAccountNotice(describe(failure));
}

// Makes the callback that shows rows while a synchronize or a further page is still running. It
// holds the store weakly and the contents strongly, and falls silent once its task is cancelled,
// so late rows cannot disturb a newer load.
ConversationUpdate Mailbox::publish(std::shared_ptr<FolderContents> contents, Cancellation cancellation)
{
    QPointer<Mailbox> store(this);
    return [store, contents, cancellation](const QString& threadId, const std::optional<Conversation>& row) {
        if (cancellation.isCancelled() || !store)
            return;
        // A row already shown moves to its new place and takes the new fields.
        if (row)
            contents->list().placeByDate(*row);
        else
            contents->list().remove(threadId);
        // Gmail's row may not know yet of an action still on its way. A thread being archived
        // would come back to the inbox with such an update, so the action is applied to it again.
        for (const auto& [pending, action] : contents->pendingActions())
            if (pending.id == threadId)
                store->updateRow(pending, action, *contents);
    };
}

// Synchronizes one folder with Gmail, then tops it up towards a page of rows. Rows appear through
// publish() as they come; the final result then replaces the list. Failures end up in the
// contents' error, not with the caller.
QCoro::Task<void> Mailbox::load(std::shared_ptr<FolderContents> contents, std::optional<QString> initialCursor)
{
    if (!connected() || contents->loading() || !isInstalled(contents.get()))
        co_return;
    const Cancellation alive = lifetime_;
    // Set with no suspension since the check above, so two loads of the same folder cannot both
    // get past it.
    contents->setLoading(true);
    // A further page under way was asked with a token that this load may replace. The field is
    // cleared here because a cancelled runNextPage() leaves it alone.
    if (const auto task = contents->nextPageTask()) {
        task->cancel();
        contents->setNextPageTask(std::nullopt);
    }
    contents->setError(std::nullopt);
    // A snapshot from before any update: the callback changes the list during the request, and the
    // comparison of order further down needs the old rows.
    const QList<Conversation> cached = contents->conversations();
    // Either pending refresh concerns rows that are already stored, so the history cursor is
    // withheld and the changes since then are not taken as enough.
    const bool forced = contents->needsLogoDomainRefresh() || contents->needsRecipientRefresh();
    const std::optional<QString> cursor = forced ? std::nullopt : contents->historyID();
    // Rows that could not be read last time are handed over to be tried again.
    const QStringList recheck = contents->missedThreads();
    const Cancellation cancellation;
    // Stored where select() finds it, so that leaving the folder can cancel this load.
    contents->loadTask() = cancellation;
    const GmailRequestPacer::WaitReport report = reportWait(folderWaitKey(contents->folder));

    std::exception_ptr failure;
    try {
        const ConversationUpdate onUpdate = publish(contents, cancellation);
        std::function<QCoro::Task<std::pair<ConversationPage, QString>>(GmailClient)> operation =
            [contents, cursor, cached, initialCursor, onUpdate, recheck](GmailClient client) {
                return client.synchronize(contents->folder, cursor, cached, contents->nextPageToken(), initialCursor,
                                          onUpdate, recheck);
            };
        std::pair<ConversationPage, QString> result = co_await gmail(std::move(operation), cancellation, report);
        // A result that arrives after the cancellation must not overwrite the contents.
        cancellation.check();
        // A listing whose every row failed to come (a broken server or proxy answering 404) is
        // no empty folder: no cursor is kept, so that the next refresh lists it afresh, and no
        // further page is walked through for nothing.
        if (result.first.conversations.isEmpty() && !result.first.unreadable.isEmpty())
            throw GmailError::status(404);
        // Replaces the earlier list of missed rows, whereas appendPage() adds to it.
        contents->setMissedThreads(result.first.unreadable);

        // Mostly what the updates already showed: only the differences are told.
        QList<Conversation> rows = std::move(result.first.conversations);
        std::stable_sort(rows.begin(), rows.end(), &FolderContents::sortsBefore);
        contents->list().assign(rows);
        // The assigned rows are Gmail's view, so actions still pending have to be laid over them
        // once more.
        for (const auto& [pending, action] : contents->pendingActions())
            updateRow(pending, action, *contents);
        // The cursor moves on only after the rows are in place. A load that fails earlier keeps
        // the old one, and the next load covers the same changes again.
        contents->setHistoryID(result.second);
        contents->setNextPageToken(result.first.nextPageToken);
        // The flags are cleared only now, so that a failed forced load is forced again. The new
        // listing brought its own page token, which makes a rebase needless.
        if (forced) {
            contents->setNeedsLogoDomainRefresh(false);
            contents->setNeedsRecipientRefresh(false);
            contents->setRebasePagination(false);
        }
        // After a load from a cursor, the page token still belongs to the listing as it was. If
        // the ids or their order changed, say from A, B to C, A, B, the next page must be asked
        // without it. A row that merely became read does not count.
        if (cursor && contents->nextPageToken()) {
            const auto& now = contents->conversations();
            const bool sameOrder = std::equal(now.begin(), now.end(), cached.begin(), cached.end(),
                                              [](const Conversation& a, const Conversation& b) { return a.id == b.id; });
            if (!sameOrder)
                contents->setRebasePagination(true);
        }
        contents->setNextPageError(std::nullopt);
        // Saved before the top-up, so the synchronized rows are kept even if a further page fails.
        persist(contents);

        // Top up to one list page.
        QSet<QString> cursors;
        // Goes on until there are 50 rows: with 30 shown, a page of 25 makes 55 and the loop ends.
        // It also ends when no further page is left.
        while (contents->conversations().size() <= 49) {
            const std::optional<QString> page =
                contents->rebasePagination() ? std::optional<QString>(QString::fromLatin1(rebaseRequest))
                                             : contents->nextPageToken();
            if (!page)
                break;
            // A request that comes up twice would go round for ever, so the repeat ends the load
            // as a bad answer from the server.
            if (cursors.contains(*page))
                throw UrlError(UrlError::Code::BadServerResponse);
            cursors.insert(*page);
            // False means that not one row of the page could be read; asking for more would likely
            // bring the same.
            if (!co_await appendPage(contents, cancellation))
                break;
            alive.check();
            cancellation.check();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The store is gone: so are the views of this folder.
    if (alive.isCancelled())
        co_return;
    if (failure && !isCancellation(failure))
        contents->setError(describe(failure));
    // Reset after a failure or a cancellation too, otherwise the folder could never load again.
    contents->setLoading(false);
    // The actions are kept through the whole load, top-up included, because any update in it may
    // need them laid over again.
    contents->clearPendingActions();
}

// ---------------------------------------------------------------------------------------------
// Paging

bool Mailbox::hasMoreConversations() const
{
    // A due rebase counts as more even without a token, since the next request is then made
    // without one.
    return selected().rebasePagination() || selected().nextPageToken();
}

// Gives the view what to hand to loadMore(), or nothing while other work is under way. After a
// failed page it stays empty until retryNextPage(), so that scrolling does not repeat the failing
// request.
std::optional<QString> Mailbox::nextPageRequest() const
{
    const FolderContents& contents = selected();
    if (!connected() || restoring() || connecting() || contents.loading() || modifying() || contents.nextPageError())
        return std::nullopt;
    if (contents.rebasePagination())
        return QString::fromLatin1(rebaseRequest);
    return contents.nextPageToken();
}

void Mailbox::loadMore(const QString& pageToken)
{
    // The view's request may be out of date by the time it arrives. Only the one valid now is
    // honoured, so an old token cannot fetch a page twice.
    const std::optional<QString> request = nextPageRequest();
    if (!request || *request != pageToken)
        return;
    std::shared_ptr<FolderContents> contents = installed(folder());
    if (contents->nextPageTask())
        return;
    Cancellation cancellation;
    // Stored before the task starts, because the task clears the field at its end and may already
    // run within this call.
    contents->setNextPageTask(cancellation);
    detach(runNextPage(contents, cancellation));
}

QCoro::Task<void> Mailbox::runNextPage(std::shared_ptr<FolderContents> contents, Cancellation cancellation)
{
    std::exception_ptr failure;
    try {
        co_await appendPage(contents, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled task leaves both fields to whoever cancelled it (the store, when it goes).
    if (cancellation.isCancelled())
        co_return;
    // The token and the rebase flag are unchanged when the request itself fails, so a retry asks
    // for the same page.
    if (failure)
        contents->setNextPageError(describe(failure));
    if (contents->nextPageTask())
        contents->setNextPageTask(std::nullopt);
}

// Fetches one further page for load() and runNextPage(). The rows enter the list through the
// update callback; the returned page serves only for the token, the missed rows and the answer
// whether to go on.
QCoro::Task<bool> Mailbox::appendPage(std::shared_ptr<FolderContents> contents, Cancellation cancellation)
{
    // The contents may have been replaced between two pages. This is told as a cancellation so
    // that callers show no error.
    if (!isInstalled(contents.get()))
        throw CancellationError();
    // With a rebase the listing starts over from the top, so the rows already shown are named to
    // tell them from new ones.
    QSet<QString> shown;
    for (const auto& row : contents->conversations())
        shown.insert(row.id);
    const ConversationUpdate onUpdate = publish(contents, cancellation);
    std::function<QCoro::Task<ConversationPage>(GmailClient)> operation = [contents, shown, onUpdate](GmailClient client) {
        const std::optional<QString> token =
            contents->rebasePagination() ? std::nullopt : contents->nextPageToken();
        return client.moreConversations(contents->folder, token, shown, onUpdate);
    };
    const ConversationPage page =
        co_await gmail(std::move(operation), cancellation, reportWait(folderWaitKey(contents->folder)));
    // Past this point the paging state changes, and a cancelled page must leave that to its
    // successor.
    cancellation.check();
    contents->addMissedThreads(page.unreadable);
    // Cleared only after a good answer: a rebase that failed is still due.
    contents->setRebasePagination(false);
    contents->setNextPageToken(page.nextPageToken);
    persist(contents);
    // An empty page with nothing unreadable still counts as progress, as its token may lead on. No
    // rows and 3 unreadable ones give false.
    co_return !page.conversations.isEmpty() || page.unreadable.isEmpty();
}

bool Mailbox::loadingMore() const
{
    return selected().nextPageTask().has_value();
}

std::optional<QString> Mailbox::nextPageError() const
{
    return selected().nextPageError();
}

void Mailbox::retryNextPage()
{
    // Starts nothing itself: with the error gone, nextPageRequest() offers the page again and the
    // view asks for it.
    selected().setNextPageError(std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Rows

void Mailbox::updateRow(const Conversation& reference, ConversationAction action, FolderContents& contents)
{
    ConversationList& list = contents.list();
    switch (action) {
    case ConversationAction::markRead:
    case ConversationAction::markUnread:
        // A row that is not in this list is simply passed over. The changed copy goes back through
        // replaceAt(), which keeps its place, since reading does not alter the date.
        if (const qsizetype index = list.indexOf(reference.id); index >= 0) {
            Conversation row = list.at(index);
            row.unread = action == ConversationAction::markUnread;
            list.replaceAt(index, row);
        }
        return;
    case ConversationAction::archive:
        if (contents.folder == MailFolder::archived) {
            // A row of that id already there gives way to the archived copy: listed once.
            Conversation archived = reference;
            // The reference may come from a search, where this field is set; a row of the archive
            // does without it.
            archived.isInInbox.reset();
            list.placeByDate(archived);
        } else {
            list.remove(reference.id);
        }
        // Archiving changes which threads the folder lists, so a token issued before it may skip
        // or repeat rows. Without a further page there is nothing to rebase.
        if (!contents.rebasePagination() && contents.nextPageToken())
            contents.setRebasePagination(true);
        return;
    }
}

}  // namespace veltrona
