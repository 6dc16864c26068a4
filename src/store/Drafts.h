#pragma once

// Drafts are kept on this computer only, one binary property list per draft, in a folder per
// account: <root>/<account>/<UUID>.plist.

#include "model/KeyedCoding.h"
#include "model/MailComposition.h"
#include "model/OutgoingAttachment.h"
#include "platform/Cancellation.h"
#include "platform/ContinuousClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrona {

// What the writer of a message has typed.
struct DraftFields {
    QString recipients;          // the To field as typed
    std::optional<QString> cc;   // none: the field is hidden; empty: shown and empty
    std::optional<QString> bcc;  // same rule
    QString subject;
    QString note;
    QList<OutgoingAttachment> attachments;

    friend bool operator==(const DraftFields&, const DraftFields&) = default;

    // What a writer starts with: a reply is addressed to the letter's reply addresses, and a reply
    // or forward keeps the conversation's subject as it is.
    static DraftFields initial(const MailComposition& composition);

    // Whether the fields are worth keeping: an attachment, or a field that, trimmed, is neither
    // empty nor what the writer started with.
    bool hasContent(const MailComposition& composition) const;

    // The reply-all merge: adds the `to` and `cc` addresses not yet present in To, Cc or Bcc
    // (ignoring case). A To field still holding exactly the `replacing` addresses is replaced; a
    // hidden Cc field stays hidden when nothing is added to it. Bcc is never touched.
    void includeRecipients(const QStringList& to, const QStringList& cc, const QStringList& replacing);

    // Keys "recipients", "cc" and "bcc" (only when present), "subject", "note", "attachments".
    keyed::Value toKeyed() const;
    static DraftFields fromKeyed(const keyed::Value& object);
};

// One saved draft; its identity is its composition's.
struct SavedDraft {
    MailComposition composition;
    DraftFields fields;
    QDateTime updated;  // the last change

    const QUuid& id() const { return composition.id; }

    // Keys "composition", "fields", "updated" (a date node). Reading is strict: a missing key or a
    // value of another kind (also base64 text for bytes or a number for the date) throws
    // DecodingError.
    keyed::Value toKeyed() const;
    static SavedDraft fromKeyed(const keyed::Value& object);

    // The draft file's bytes (a binary property list) and back.
    QByteArray propertyList() const;
    static SavedDraft fromPropertyList(const QByteArray& bytes);
};

// One account's saved drafts, kept under <root>/<account>/. A store whose account is empty belongs
// to an account whose key is not known yet: it keeps drafts in memory only and touches no file.
//
// Lives on the GUI thread. The folder is read on a worker thread after creation (`loaded()` tells
// when the items are in); files are encoded, written and deleted on one worker thread shared by
// every store, in the order asked, so a later change of a draft always lands after an earlier one.
//
// A draft file that changed on disk since this store read or wrote it (another store or another
// copy of the program wrote it) is never overwritten or deleted: before this store writes its own
// version, the other one is kept as a draft of its own, with a new identity; a deletion leaves the
// other version in place and in the list.
class DraftStore final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultWriteDelay{500};
    static constexpr std::chrono::milliseconds defaultLongestWait{2000};

    // `writeDelay`: how long after the last change a draft is written. `longestWait`: while
    // changes keep coming, how long a change may stay unwritten at most (never less than the
    // delay). Waits run on `clock`, which must outlive the store.
    DraftStore(QString account, QString root, std::chrono::milliseconds writeDelay = defaultWriteDelay,
               std::chrono::milliseconds longestWait = defaultLongestWait,
               const ContinuousClock* clock = &ContinuousClock::system());
    ~DraftStore() override;

    const QString& account() const { return account_; }
    const QString& root() const { return root_; }
    // <root>/<account>
    QString directory() const;

    // The folder the application keeps drafts under (the application-support folder).
    static QString defaultRoot();
    // "<UUID in upper case>.plist"
    static QString fileName(const QUuid& id);

    // Newest first.
    const QList<SavedDraft>& items() const { return items_; }
    // The text of the last failure to read, write or delete; cleared by the next successful write
    // or delete.
    const std::optional<QString>& failure() const { return failure_; }
    // Whether the folder has been read and its drafts are in `items()`.
    bool loaded() const { return loaded_; }
    // Whether the draft has changes not written yet.
    bool isPending(const QUuid& id) const { return pending_.contains(id); }
    // How many drafts wait for their delayed write (a draft whose write failed waits for none).
    qsizetype waitingWrites() const;
    // Whether a file write or removal is still under way.
    bool busy() const { return fileWork_ > 0; }
    // The drafts whose last changes are not on disk: waiting for their write, being written, or
    // left by a write that failed.
    qsizetype unwrittenCount() const;

    // Records the writer's fields and writes them after the delay; each change restarts the wait,
    // up to the longest wait since the first change not written. Fields without content drop the
    // draft; feedback is never kept.
    void update(const MailComposition& composition, const DraftFields& fields);
    // Writes the draft now when it has unwritten changes.
    void flush(const QUuid& id);
    // Writes every pending draft at once.
    void flushAll();
    // Forgets the draft and deletes its file.
    void remove(const QUuid& id);
    // Writes every draft with unwritten changes now, also those changed while the writes run, and
    // once no file work is left calls `done` with how many drafts could not be written (a failed
    // write is not tried again here). `done` runs on the store's thread, and not at all when
    // `context` or the store goes first.
    void writeEverything(QObject* context, std::function<void(qsizetype unwritten)> done);

Q_SIGNALS:
    // Anything in `items()` or `failure()` changed; each change also comes with one of the narrow
    // signals below, which views that show a single draft or the failure listen to instead.
    void changed();
    // One draft was changed, added, moved to the front or dropped. `threadId` is the Gmail thread
    // the draft answers or forwards, empty for a new message.
    void draftChanged(const QUuid& id, const QString& threadId);
    // The list as a whole was replaced (the folder was read).
    void itemsReplaced();
    void failureChanged();
    // A draft file was written.
    void written(const QUuid& id);
    // The last file write or removal under way ended.
    void settled();

private:
    struct Loaded;
    struct Versions;
    struct Written;
    struct Pending {
        ContinuousClock::Instant since;  // the first change not written
        std::optional<Cancellation> wait;
    };
    static QCoro::Task<void> runWait(QPointer<DraftStore> store, const ContinuousClock* clock,
                                     ContinuousClock::Instant deadline, Cancellation cancellation, QUuid id);
    static QCoro::Task<void> runLoad(QPointer<DraftStore> store, std::shared_ptr<Versions> versions, QString directory);
    static QCoro::Task<void> runWrite(QPointer<DraftStore> store, std::shared_ptr<Versions> versions, SavedDraft draft,
                                      QString directory);
    static QCoro::Task<void> runRemove(QPointer<DraftStore> store, std::shared_ptr<Versions> versions,
                                       SavedDraft draft, QString directory);

    // Writes, on the spot, every draft with changes not written yet, when the process ends from
    // an exit() call rather than by returning from main().
    static void writeUnwrittenAtExit();
    void publish(Loaded loaded);
    void finishWrite(const QUuid& id, Written outcome);
    void finishRemove(SavedDraft draft, Written outcome);
    // Puts a draft found on disk into the list (after a write or removal kept it).
    void keep(SavedDraft draft);
    void setFailure(std::optional<QString> failure);
    void announce(const MailComposition& composition);
    // Marks the draft unwritten, without a wait.
    Pending& markPending(const QUuid& id);
    void dropPending(const QUuid& id);
    qsizetype indexOf(const QUuid& id) const;
    bool keepsFiles() const { return !account_.isEmpty(); }

    QString account_;
    QString root_;
    // The version of each draft file as this store last read or wrote it; used on the file thread.
    std::shared_ptr<Versions> versions_;
    std::chrono::milliseconds writeDelay_;
    std::chrono::milliseconds longestWait_;
    const ContinuousClock* clock_;
    QList<SavedDraft> items_;
    std::optional<QString> failure_;
    bool loaded_ = false;
    // A draft with unwritten changes has an entry here, with its running wait; none after a failed
    // write.
    QHash<QUuid, Pending> pending_;
    QHash<QUuid, int> writesInFlight_;
    int fileWork_ = 0;
    // Drafts changed or removed before the folder was read: what the folder holds for them is older.
    QSet<QUuid> changedWhileLoading_;
    QSet<QUuid> removedWhileLoading_;
};

}  // namespace veltrona
