#pragma once

#include "model/MailRecords.h"
#include "model/MailSearch.h"
#include "platform/Cancellation.h"
#include "store/ConversationList.h"
#include "store/Observable.h"

#include <QList>
#include <QObject>

#include <optional>

namespace veltrona {

// One search shown instead of the selected folder. A new query replaces the object; the late end
// of an older search's task touches only its own object. The rows tell their own changes
// (ConversationList); `changed()` is for the other fields.
class SearchResults final : public QObject {
    Q_OBJECT

public:
    explicit SearchResults(MailSearch query) : query(std::move(query)) {}

    const MailSearch query;

    const ConversationList& list() const { return list_; }
    ConversationList& list() { return list_; }
    const QList<Conversation>& conversations() const { return list_.rows(); }

    // The running page request (with its pause): its cancellation flag.
    const std::optional<Cancellation>& task() const { return task_; }
    void setTask(std::optional<Cancellation> task)
    {
        if (!task_ && !task)
            return;
        task_ = std::move(task);
        Q_EMIT changed();
    }

    VELTRONA_OBSERVED(std::optional<QString>, nextPageToken, setNextPageToken);
    VELTRONA_OBSERVED(std::optional<QString>, error, setError);

public:
Q_SIGNALS:
    void changed();

private:
    ConversationList list_;
    std::optional<Cancellation> task_;
};

}  // namespace veltrona
