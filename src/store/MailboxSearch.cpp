// The search shown instead of the selected folder: on Gmail page by page after a pause in typing,
// or at once over the demo letters.
#include "store/Mailbox.h"

#include "platform/Concurrent.h"
#include "store/DemoMail.h"

#include <QSet>

#include <algorithm>

namespace veltrona {

void Mailbox::search(const QString& text)
{
    const std::optional<MailSearch> query = MailSearch::make(text);
    // Text that yields no query, rather than finding nothing, brings the folder back.
    if (!query) {
        endSearch();
        return;
    }
    // The same query again keeps its rows and pages instead of starting over.
    if (searchResults_ && searchResults_->query.text == query->text)
        return;
    if (restoring() || connecting())
        return;
    // One switch of the shown list, from the old search straight to the new one.
    dropSearch();
    searchResults_ = std::make_shared<SearchResults>(*query);
    // Captures the raw pointer, since a shared one held by the object's own connection would keep
    // it alive for ever. The comparison silences a retired search that still changes while its
    // task winds down.
    QObject::connect(searchResults_.get(), &SearchResults::changed, this, [this, raw = searchResults_.get()] {
        if (searchResults_.get() == raw)
            Q_EMIT changed();
    });
    Q_EMIT changed();
    updateShownList();
    // Gmail is asked only after the pause, so that a query overtaken by further typing is
    // cancelled before it costs a request. The demo needs no request and fills the list at once.
    if (connected())
        loadSearchPage(searchResults_, searchPause);
    else
        searchDemo(searchResults_);
}

void Mailbox::searchDemo(const std::shared_ptr<SearchResults>& search)
{
    QSet<QString> inboxIDs;
    for (const auto& row : inbox_->conversations())
        inboxIDs.insert(row.id);
    QSet<QString> visited;
    QList<Conversation> matches;
    // The inbox comes first, so a conversation found in several folders is listed once, with the
    // fields of its inbox row.
    for (const auto& contents : {inbox_, sent_, archived_}) {
        for (const auto& row : contents->conversations()) {
            if (visited.contains(row.id))
                continue;
            // Marked before matching: a conversation that does not match is not tried again in the
            // next folder.
            visited.insert(row.id);
            if (!DemoMail::matches(row.id, search->query.terms))
                continue;
            // A copy, so that the folder's own row does not take on the field that only search
            // results need.
            Conversation match = row;
            match.isInInbox = inboxIDs.contains(row.id);
            matches.push_back(std::move(match));
        }
    }
    std::stable_sort(matches.begin(), matches.end(), &FolderContents::sortsBefore);
    search->list().assign(matches);
}

void Mailbox::dropSearch()
{
    // The running page task holds its own pointer to the search and finishes by itself; cancelling
    // it only hurries that along.
    if (searchResults_ && searchResults_->task())
        searchResults_->task()->cancel();
    // Kept until the views have been told the list shown is another (updateShownList).
    if (searchResults_)
        retiredSearch_ = std::move(searchResults_);
}

void Mailbox::endSearch()
{
    if (!searchResults_)
        return;
    // searchResults_ is empty from here on, so views that react to the signal already read the
    // state without a search.
    dropSearch();
    Q_EMIT changed();
    updateShownList();
}

void Mailbox::loadMoreSearchResults()
{
    if (!searchResults_ || searchResults_->task() || connecting())
        return;
    // An error lets the request through even without a token: a first page that failed left none,
    // and this is how it is tried again.
    if (!searchResults_->nextPageToken() && !searchResults_->error())
        return;
    loadSearchPage(searchResults_, std::nullopt);
}

void Mailbox::loadSearchPage(std::shared_ptr<SearchResults> search, std::optional<std::chrono::milliseconds> delay)
{
    search->setError(std::nullopt);
    Cancellation cancellation;
    // Set before the task starts, as it holds off further pages and the task clears it when it
    // ends.
    search->setTask(cancellation);
    auto task = runSearchPage(std::move(search), delay, cancellation);
    detach(std::move(task));
}

QCoro::Task<void> Mailbox::runSearchPage(std::shared_ptr<SearchResults> search,
                                         std::optional<std::chrono::milliseconds> delay, Cancellation cancellation)
{
    const Cancellation alive = lifetime_;
    std::exception_ptr failure;
    try {
        // Sleeps under the search's own token, so that a newer query ends the pause early.
        if (delay)
            co_await sleepFor(*delay, cancellation);
        alive.check();
        QSet<QString> shown;
        for (const auto& row : search->conversations())
            shown.insert(row.id);
        const MailSearch query = search->query;
        std::function<QCoro::Task<ConversationPage>(GmailClient)> operation = [search, query, shown](GmailClient client) {
            // The token is read from the search when the request is made, so it is empty for the
            // first page and continues from the last one after that.
            return client.search(query, search->nextPageToken(), shown);
        };
        ConversationPage page = co_await gmail(std::move(operation), cancellation, reportWait(searchWaitKey(search.get())));
        cancellation.check();
        // The rows shown stay; the page's rows are told as insertions at their places.
        QList<Conversation> rows = search->conversations() + page.conversations;
        std::stable_sort(rows.begin(), rows.end(), &FolderContents::sortsBefore);
        // The joined rows are sorted as a whole, since a later page may hold a conversation newer
        // than some already shown.
        search->list().assign(rows);
        search->setNextPageToken(page.nextPageToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.isCancelled())
        co_return;
    // A search that was dropped keeps quiet even when its request failed for a reason of its own.
    if (failure && !isCancellation(failure) && !cancellation.isCancelled())
        search->setError(describe(failure));
    // Cleared after a failure too, otherwise loadMoreSearchResults() would refuse the retry.
    search->setTask(std::nullopt);
}

bool Mailbox::searching() const
{
    // True during the typing pause as well, because the task is set before it begins.
    return searchResults_ && searchResults_->task();
}

bool Mailbox::hasMoreSearchResults() const
{
    return searchResults_ && searchResults_->nextPageToken();
}

std::optional<QString> Mailbox::searchText() const
{
    if (!searchResults_)
        return std::nullopt;
    return searchResults_->query.text;
}

std::optional<QString> Mailbox::searchError() const
{
    if (!searchResults_)
        return std::nullopt;
    return searchResults_->error();
}

}  // namespace veltrona
