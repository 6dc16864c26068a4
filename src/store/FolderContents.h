#pragma once

#include "model/MailRecords.h"
#include "platform/Cancellation.h"
#include "store/ConversationList.h"
#include "store/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace veltrona {

// The observable state of one folder. The store owns three; replacing them marks a new session
// generation, and work started on older objects ends on them unseen. The rows tell their own
// changes (ConversationList); `changed()` is for the other fields.
class FolderContents final : public QObject {
    Q_OBJECT

public:
    FolderContents(MailFolder folder, QList<Conversation> conversations);

    const MailFolder folder;

    // Rows shown, newest first by (date, id).
    const ConversationList& list() const { return list_; }
    ConversationList& list() { return list_; }
    const QList<Conversation>& conversations() const { return list_.rows(); }

    // Inserts a row before the first row it sorts ahead of.
    void insertByDate(const Conversation& conversation) { list_.insertByDate(conversation); }
    // The order of rows: later dates first (no date counts as the distant past), then greater ids.
    static bool sortsBefore(const Conversation& a, const Conversation& b) { return ConversationList::sortsBefore(a, b); }

    const QList<std::pair<Conversation, ConversationAction>>& pendingActions() const { return pendingActions_; }
    void appendPendingAction(Conversation conversation, ConversationAction action);
    void clearPendingActions();

    // The running next-page fetch: its cancellation flag.
    const std::optional<Cancellation>& nextPageTask() const { return nextPageTask_; }
    void setNextPageTask(std::optional<Cancellation> task);
    // The running load's cancellation flag.
    Cancellation& loadTask() { return loadTask_; }

    // Threads a listing named whose rows could not be read: the next synchronisation asks for them
    // again, and until then the snapshot on disk is left as it was, so that a restart lists afresh
    // rather than resume from a cursor that has passed them by.
    const QStringList& missedThreads() const { return missedThreads_; }
    void setMissedThreads(QStringList ids) { missedThreads_ = std::move(ids); }
    void addMissedThreads(const QStringList& ids) { missedThreads_ += ids; }

    VELTRONA_OBSERVED(std::optional<QString>, nextPageToken, setNextPageToken);
    VELTRONA_OBSERVED(std::optional<QString>, historyID, setHistoryID);
    VELTRONA_OBSERVED(bool, rebasePagination, setRebasePagination) = false;
    VELTRONA_OBSERVED(bool, needsLogoDomainRefresh, setNeedsLogoDomainRefresh) = false;
    VELTRONA_OBSERVED(bool, needsRecipientRefresh, setNeedsRecipientRefresh) = false;
    VELTRONA_OBSERVED(std::optional<QString>, nextPageError, setNextPageError);
    VELTRONA_OBSERVED(bool, loading, setLoading) = false;
    VELTRONA_OBSERVED(std::optional<QString>, error, setError);

public:
Q_SIGNALS:
    void changed();

private:
    ConversationList list_;
    QList<std::pair<Conversation, ConversationAction>> pendingActions_;
    std::optional<Cancellation> nextPageTask_;
    Cancellation loadTask_;
    QStringList missedThreads_;
};

}  // namespace veltrona
