#include "store/Drafts.h"

#include "model/MailAddress.h"
#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace veltrona {

namespace {

// One thread for every draft file of the process, so reads, writes and deletions happen in the
// order they were asked, also across the stores of one account (the store of a signed-out account
// may still be writing when the next store of that account reads the folder). It belongs to the
// application, whose end waits for the writes still queued.
QPointer<QThreadPool> filePool;

QThreadPool* fileThread()
{
    if (!filePool) {
        filePool = new QThreadPool(QCoreApplication::instance());
        filePool->setMaxThreadCount(1);
    }
    return filePool;
}

// Every store alive, all on the GUI thread. Made before main() runs, so it outlasts the at-exit
// write registered later.
QList<DraftStore*> liveStores;

QString joined(const QStringList& pieces)
{
    QStringList kept;
    for (const QString& piece : pieces)
        if (!piece.isEmpty())
            kept.push_back(piece);
    return kept.join(QStringLiteral(", "));
}

// A field counts when, trimmed, it is neither empty nor the value the writer started with.
bool differs(const QString& field, const QString& initial)
{
    const QString trimmed = field.trimmed();
    return !trimmed.isEmpty() && trimmed != initial;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DraftFields

DraftFields DraftFields::initial(const MailComposition& composition)
{
    DraftFields fields;
    if (composition.thread) {
        if (composition.thread->action == MailAction::reply)
            fields.recipients = composition.thread->envelope.replyAddresses.join(QStringLiteral(", "));
        fields.subject = composition.thread->envelope.subject;
    }
    return fields;
}

bool DraftFields::hasContent(const MailComposition& composition) const
{
    const DraftFields start = initial(composition);
    return !attachments.isEmpty() || differs(note, QString()) || differs(cc.value_or(QString()), QString()) ||
           differs(bcc.value_or(QString()), QString()) || differs(subject, start.subject) ||
           differs(recipients, start.recipients);
}

void DraftFields::includeRecipients(const QStringList& to, const QStringList& ccList, const QStringList& replacing)
{
    const QString current = recipients == replacing.join(QStringLiteral(", ")) ? QString() : recipients;

    QStringList present{current};
    if (cc)
        present.push_back(*cc);
    if (bcc)
        present.push_back(*bcc);
    QSet<QString> known;
    for (const QString& address : MailAddress::fromHeader(present.join(QStringLiteral(", "))))
        known.insert(address.toLower());

    auto newcomers = [&known](const QStringList& addresses) {
        QStringList kept;
        for (const QString& address : addresses) {
            const QString key = address.toLower();
            if (known.contains(key))
                continue;
            known.insert(key);
            kept.push_back(address);
        }
        return kept;
    };

    recipients = joined(QStringList{current} + newcomers(to));
    const QString candidate = joined(QStringList{cc.value_or(QString())} + newcomers(ccList));
    if (!candidate.isEmpty())
        cc = candidate;
}

keyed::Value DraftFields::toKeyed() const
{
    keyed::Value object = keyed::Value::object();
    object["recipients"] = json::string(recipients);
    if (cc)
        object["cc"] = json::string(*cc);
    if (bcc)
        object["bcc"] = json::string(*bcc);
    object["subject"] = json::string(subject);
    object["note"] = json::string(note);
    keyed::Value list = keyed::Value::array();
    for (const OutgoingAttachment& attachment : attachments)
        list.push_back(attachment.toKeyed());
    object["attachments"] = std::move(list);
    return object;
}

DraftFields DraftFields::fromKeyed(const keyed::Value& object)
{
    json::requireObject(object);
    DraftFields fields;
    fields.recipients = json::requiredString(object, "recipients");
    fields.cc = json::optionalString(object, "cc");
    fields.bcc = json::optionalString(object, "bcc");
    fields.subject = json::requiredString(object, "subject");
    fields.note = json::requiredString(object, "note");
    for (const keyed::Value& attachment : json::requiredArray(object, "attachments")) {
        // Bytes are a data node in a draft file, never text.
        json::requireObject(attachment);
        if (!attachment.contains("data") || !keyed::isData(attachment.at("data")))
            throw DecodingError(QStringLiteral("attachments: data missing or not data"));
        fields.attachments.push_back(OutgoingAttachment::fromKeyed(attachment));
    }
    return fields;
}

// ---------------------------------------------------------------------------------------------
// SavedDraft

keyed::Value SavedDraft::toKeyed() const
{
    keyed::Value object = keyed::Value::object();
    object["composition"] = composition.toKeyed();
    object["fields"] = fields.toKeyed();
    object["updated"] = keyed::date(updated);
    return object;
}

SavedDraft SavedDraft::fromKeyed(const keyed::Value& object)
{
    json::requireObject(object);
    SavedDraft draft;
    draft.composition = MailComposition::fromKeyed(json::requiredObject(object, "composition"));
    draft.fields = DraftFields::fromKeyed(json::requiredObject(object, "fields"));
    if (!object.contains("updated") || !keyed::isDate(object.at("updated")))
        throw DecodingError(QStringLiteral("updated: missing or not a date"));
    draft.updated = keyed::requiredDate(object, "updated");
    return draft;
}

QByteArray SavedDraft::propertyList() const
{
    return keyed::toPropertyList(toKeyed());
}

SavedDraft SavedDraft::fromPropertyList(const QByteArray& bytes)
{
    return fromKeyed(keyed::fromPropertyList(bytes));
}

// ---------------------------------------------------------------------------------------------
// DraftStore

struct DraftStore::Loaded {
    QList<SavedDraft> items;
    std::optional<QString> failure;
};

struct DraftStore::Written {
    std::optional<QString> failure;
    // Another version of a draft found on disk and kept: by a write, as a draft of its own with a
    // new identity; by a removal, in place.
    std::optional<SavedDraft> kept;
};

// The files as this store last read or wrote them, by file name. Everything here runs on the file
// thread, or at the process's end once that thread is done.
struct DraftStore::Versions {
    std::optional<files::FileVersion> known(const QString& name) const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        const auto found = versions.constFind(name);
        return found == versions.cend() ? std::nullopt : std::optional(*found);
    }

    void record(const QString& name, const std::optional<files::FileVersion>& version)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (version)
            versions.insert(name, *version);
        else
            versions.remove(name);
    }

    // The file's version when it is there in one this store has not seen.
    std::optional<files::FileVersion> changedElsewhere(const QString& path, const QString& name) const
    {
        const std::optional<files::FileVersion> current = files::versionIfExists(path);
        return current && current != known(name) ? current : std::nullopt;
    }

    // The other version of `ours` at `path`, unless it holds the same words.
    static std::optional<std::pair<QByteArray, std::optional<SavedDraft>>> otherVersion(const QString& path,
                                                                                         const SavedDraft& ours)
    {
        std::optional<QByteArray> bytes = files::readIfExists(path);
        if (!bytes)
            return std::nullopt;
        std::optional<SavedDraft> theirs;
        try {
            theirs = SavedDraft::fromPropertyList(*bytes);
        } catch (const std::exception&) {
            // Not a draft this program reads: its bytes are kept all the same.
        }
        if (theirs && theirs->fields == ours.fields)
            return std::nullopt;
        return std::pair(std::move(*bytes), std::move(theirs));
    }

    // Writes `draft`; a version of it written elsewhere since is first kept under a new name.
    std::optional<SavedDraft> write(const QString& directory, const SavedDraft& draft)
    {
        const QString name = DraftStore::fileName(draft.id());
        const QString path = directory + QLatin1Char('/') + name;
        std::optional<SavedDraft> kept;
        if (changedElsewhere(path, name)) {
            if (auto other = otherVersion(path, draft)) {
                auto& [bytes, theirs] = *other;
                if (theirs) {
                    theirs->composition.id = QUuid::createUuid();
                    bytes = theirs->propertyList();
                }
                const QString keptName = DraftStore::fileName(theirs ? theirs->id() : QUuid::createUuid());
                const QString keptPath = directory + QLatin1Char('/') + keptName;
                files::writeAtomically(keptPath, bytes, files::Durability::Synced);
                record(keptName, files::versionIfExists(keptPath));
                kept = std::move(theirs);
            }
        }
        // Creates the account's folder (0700) when missing; the file gets 0600.
        files::writeAtomically(path, draft.propertyList(), files::Durability::Synced);
        record(name, files::versionIfExists(path));
        return kept;
    }

    // Deletes the file of `draft`, unless it holds other words written elsewhere since: those stay,
    // and are answered.
    std::optional<SavedDraft> remove(const QString& directory, const SavedDraft& draft)
    {
        const QString name = DraftStore::fileName(draft.id());
        const QString path = directory + QLatin1Char('/') + name;
        if (const std::optional<files::FileVersion> unseen = changedElsewhere(path, name)) {
            if (auto other = otherVersion(path, draft)) {
                // Kept as it is, and this store's own from now on: editing it later overwrites it.
                record(name, unseen);
                return std::move(other->second);
            }
        }
        files::removeFileIfExists(path, FileError::Kind::Delete);
        record(name, std::nullopt);
        return std::nullopt;
    }

    mutable std::mutex mutex;
    QHash<QString, files::FileVersion> versions;
};

DraftStore::DraftStore(QString account, QString root, std::chrono::milliseconds writeDelay,
                       std::chrono::milliseconds longestWait, const ContinuousClock* clock)
    : account_(std::move(account)), root_(std::move(root)), versions_(std::make_shared<Versions>()),
      writeDelay_(writeDelay),
      longestWait_(std::max(longestWait, writeDelay)), clock_(clock)
{
    static const bool registered = [] {
        // A process may end without returning from main(): Qt's X11 plugin calls exit() when the
        // connection to the display breaks. Changes still waiting for their write would go with it.
        return std::atexit(&DraftStore::writeUnwrittenAtExit) == 0;
    }();
    Q_UNUSED(registered);
    liveStores.push_back(this);
    if (!keepsFiles()) {
        loaded_ = true;
        return;
    }
    detach(runLoad(QPointer<DraftStore>(this), versions_, directory()));
}

DraftStore::~DraftStore()
{
    liveStores.removeOne(this);
    // Unwritten changes go with the store; its waits end now rather than at their deadlines.
    for (const Pending& entry : std::as_const(pending_))
        if (entry.wait)
            entry.wait->cancel();
}

QString DraftStore::directory() const
{
    return root_ + QLatin1Char('/') + account_;
}

QString DraftStore::defaultRoot()
{
    return files::applicationSupportFolder() + QStringLiteral("/Drafts");
}

QString DraftStore::fileName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".plist");
}

qsizetype DraftStore::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < items_.size(); ++i)
        if (items_[i].id() == id)
            return i;
    return -1;
}

void DraftStore::setFailure(std::optional<QString> failure)
{
    if (failure_ == failure)
        return;
    failure_ = std::move(failure);
    Q_EMIT failureChanged();
    Q_EMIT changed();
}

void DraftStore::announce(const MailComposition& composition)
{
    Q_EMIT draftChanged(composition.id, composition.thread ? composition.thread->id : QString());
    Q_EMIT changed();
}

DraftStore::Pending& DraftStore::markPending(const QUuid& id)
{
    const auto found = pending_.find(id);
    if (found != pending_.end())
        return *found;
    return *pending_.insert(id, Pending{clock_->now(), std::nullopt});
}

void DraftStore::dropPending(const QUuid& id)
{
    const auto found = pending_.find(id);
    if (found == pending_.end())
        return;
    if (found->wait)
        found->wait->cancel();
    pending_.erase(found);
}

qsizetype DraftStore::unwrittenCount() const
{
    qsizetype count = pending_.size();
    for (auto entry = writesInFlight_.cbegin(); entry != writesInFlight_.cend(); ++entry)
        if (!pending_.contains(entry.key()))
            ++count;
    return count;
}

qsizetype DraftStore::waitingWrites() const
{
    return std::count_if(pending_.cbegin(), pending_.cend(), [](const Pending& entry) { return entry.wait.has_value(); });
}

QCoro::Task<void> DraftStore::runWait(QPointer<DraftStore> store, const ContinuousClock* clock,
                                      ContinuousClock::Instant deadline, Cancellation cancellation, QUuid id)
{
    try {
        co_await clock->sleepUntil(deadline, cancellation);
    } catch (const CancellationError&) {
        co_return;
    } catch (const std::exception&) {
        // The clock could not wait: writing at once is better than never.
    }
    if (store && !cancellation.isCancelled())
        store->flush(id);
}

void DraftStore::update(const MailComposition& composition, const DraftFields& fields)
{
    if (composition.isFeedback)
        return;
    if (!fields.hasContent(composition)) {
        remove(composition.id);
        return;
    }
    const qsizetype index = indexOf(composition.id);
    if (index >= 0) {
        if (items_[index].fields == fields)
            return;
        items_.removeAt(index);
    }
    items_.prepend(SavedDraft{composition, fields, QDateTime::currentDateTimeUtc()});
    if (!loaded_)
        changedWhileLoading_.insert(composition.id);
    // Typing on and on restarts the wait each time, so the longest wait bounds it: the draft is
    // written at least that often while changes keep coming.
    Pending& entry = markPending(composition.id);
    if (entry.wait)
        entry.wait->cancel();
    const ContinuousClock::Instant deadline = std::min(clock_->now() + writeDelay_, entry.since + longestWait_);
    entry.wait = Cancellation();
    detach(runWait(QPointer<DraftStore>(this), clock_, deadline, *entry.wait, composition.id));
    announce(composition);
}

void DraftStore::flush(const QUuid& id)
{
    if (!pending_.contains(id))
        return;
    dropPending(id);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // An account whose key is not known yet has no folder: its drafts live in memory only.
    if (!keepsFiles())
        return;
    ++writesInFlight_[id];
    ++fileWork_;
    detach(runWrite(QPointer<DraftStore>(this), versions_, items_[index], directory()));
}

void DraftStore::writeUnwrittenAtExit()
{
    // Only where the stores live: exit() on another thread would race with them.
    if (liveStores.isEmpty() || QThread::currentThread() != liveStores.first()->thread())
        return;
    // Writes already asked land first, so none of them can overwrite a newer one written here.
    if (filePool)
        filePool->waitForDone();
    for (DraftStore* store : std::as_const(liveStores)) {
        if (!store->keepsFiles())
            continue;
        for (auto entry = store->pending_.cbegin(); entry != store->pending_.cend(); ++entry) {
            const qsizetype index = store->indexOf(entry.key());
            if (index < 0)
                continue;
            try {
                store->versions_->write(store->directory(), store->items_[index]);
            } catch (const std::exception&) {
                // Nobody is left to be told; the other drafts are still written.
            }
        }
    }
}

void DraftStore::flushAll()
{
    const QList<QUuid> ids = pending_.keys();
    for (const QUuid& id : ids)
        flush(id);
}

void DraftStore::writeEverything(QObject* context, std::function<void(qsizetype)> done)
{
    flushAll();
    if (!busy()) {
        done(unwrittenCount());
        return;
    }
    connect(
        this, &DraftStore::settled, context,
        [this, context, done = std::move(done)] {
            // Changes made while the files were written wait for their delay: they go now too.
            if (waitingWrites() > 0) {
                writeEverything(context, done);
                return;
            }
            done(unwrittenCount());
        },
        Qt::SingleShotConnection);
}

void DraftStore::remove(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        // Not read yet: the folder may still bring it.
        if (!loaded_)
            removedWhileLoading_.insert(id);
        return;
    }
    dropPending(id);
    if (!loaded_)
        changedWhileLoading_.insert(id);
    const SavedDraft draft = items_[index];
    // Gone from the list at once; a failed deletion brings it back.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&id](const SavedDraft& item) { return item.id() == id; }),
                 items_.end());
    announce(draft.composition);
    if (!keepsFiles()) {
        setFailure(std::nullopt);
        return;
    }
    ++fileWork_;
    detach(runRemove(QPointer<DraftStore>(this), versions_, draft, directory()));
}

QCoro::Task<void> DraftStore::runLoad(QPointer<DraftStore> store, std::shared_ptr<Versions> versions, QString directory)
{
    struct Contents {
        QList<QByteArray> files;
        std::optional<QString> failure;
    };
    // The folder is read on the file thread, in its turn among the writes and deletions asked
    // before; the bytes are decoded on the general pool, so that a file slow to decode never holds
    // up a draft being saved (nor the writes the end of the program waits for).
    auto read = [directory, versions] {
        Contents found;
        if (!files::entryExists(directory))
            return found;
        files::removeLeftovers(directory);
        QStringList names;
        try {
            names = files::entryNames(directory);
        } catch (const std::exception& error) {
            found.failure = describe(error);
            return found;
        }
        for (const QString& name : names) {
            if (QFileInfo(name).suffix() != QLatin1String("plist"))
                continue;
            // A file that cannot be read stays where it is; the others still load.
            try {
                // Taken before the bytes: a file changed in between counts as changed elsewhere, and
                // is kept rather than overwritten.
                const QString path = directory + QLatin1Char('/') + name;
                const std::optional<files::FileVersion> version = files::versionIfExists(path);
                if (std::optional<QByteArray> bytes = files::readIfExists(path)) {
                    found.files.push_back(std::move(*bytes));
                    versions->record(name, version);
                }
            } catch (const std::exception& error) {
                found.failure = describe(error);
            }
        }
        return found;
    };
    auto decode = [](Contents found) {
        Loaded loaded;
        loaded.failure = std::move(found.failure);
        // Each file's bytes are let go as soon as they are decoded.
        for (QByteArray& file : found.files) {
            const QByteArray bytes = std::exchange(file, QByteArray());
            try {
                loaded.items.push_back(SavedDraft::fromPropertyList(bytes));
            } catch (const std::exception& error) {
                loaded.failure = describe(error);
            }
        }
        std::stable_sort(loaded.items.begin(), loaded.items.end(),
                         [](const SavedDraft& a, const SavedDraft& b) { return a.updated > b.updated; });
        return loaded;
    };
    Loaded loaded;
    try {
        Contents found = co_await runInPool(fileThread(), std::move(read));
        auto decodeThese = [decode, found = std::move(found)]() mutable { return decode(std::move(found)); };
        loaded = co_await runInPool(std::move(decodeThese));
    } catch (const std::exception& error) {
        loaded.failure = describe(error);
    }
    if (store)
        store->publish(std::move(loaded));
}

void DraftStore::publish(Loaded loaded)
{
    // What changed here while the folder was being read is newer than the folder.
    for (SavedDraft& draft : loaded.items)
        if (!changedWhileLoading_.contains(draft.id()))
            items_.push_back(std::move(draft));
    std::stable_sort(items_.begin(), items_.end(),
                     [](const SavedDraft& a, const SavedDraft& b) { return a.updated > b.updated; });
    const bool failed = loaded.failure && loaded.failure != failure_;
    if (loaded.failure)
        failure_ = loaded.failure;
    loaded_ = true;
    changedWhileLoading_.clear();
    const QSet<QUuid> removed = std::exchange(removedWhileLoading_, {});
    Q_EMIT itemsReplaced();
    if (failed)
        Q_EMIT failureChanged();
    Q_EMIT changed();
    for (const QUuid& id : removed)
        remove(id);
}

QCoro::Task<void> DraftStore::runWrite(QPointer<DraftStore> store, std::shared_ptr<Versions> versions, SavedDraft draft,
                                       QString directory)
{
    const QUuid id = draft.id();
    auto write = [versions, draft = std::move(draft), directory] { return versions->write(directory, draft); };
    Written written;
    try {
        written.kept = co_await runInPool(fileThread(), std::move(write));
    } catch (const std::exception& error) {
        written.failure = describe(error);
    }
    if (store)
        store->finishWrite(id, std::move(written));
}

void DraftStore::finishWrite(const QUuid& id, Written outcome)
{
    --fileWork_;
    const int left = --writesInFlight_[id];
    if (left <= 0)
        writesInFlight_.remove(id);
    if (outcome.kept)
        keep(std::move(*outcome.kept));
    if (!outcome.failure) {
        setFailure(std::nullopt);
        Q_EMIT written(id);
    } else {
        // Still unwritten unless a later write of it is on its way or it is gone; the next flush
        // retries.
        if (left <= 0 && indexOf(id) >= 0)
            markPending(id);
        setFailure(outcome.failure);
    }
    if (fileWork_ == 0)
        Q_EMIT settled();
}

void DraftStore::keep(SavedDraft draft)
{
    if (indexOf(draft.id()) >= 0)
        return;
    const MailComposition composition = draft.composition;
    const auto position = std::find_if(items_.begin(), items_.end(),
                                       [&draft](const SavedDraft& item) { return item.updated <= draft.updated; });
    items_.insert(position, std::move(draft));
    announce(composition);
}

QCoro::Task<void> DraftStore::runRemove(QPointer<DraftStore> store, std::shared_ptr<Versions> versions,
                                        SavedDraft draft, QString directory)
{
    auto erase = [versions, draft, directory] { return versions->remove(directory, draft); };
    Written outcome;
    try {
        outcome.kept = co_await runInPool(fileThread(), std::move(erase));
    } catch (const std::exception& error) {
        outcome.failure = describe(error);
    }
    if (store)
        store->finishRemove(std::move(draft), std::move(outcome));
}

void DraftStore::finishRemove(SavedDraft draft, Written outcome)
{
    --fileWork_;
    // Words written elsewhere since this store read the draft stay a draft.
    if (outcome.kept)
        keep(std::move(*outcome.kept));
    if (!outcome.failure) {
        setFailure(std::nullopt);
        if (fileWork_ == 0)
            Q_EMIT settled();
        return;
    }
    // The file is still there, so the draft is too, unless it was written again meanwhile.
    const MailComposition composition = draft.composition;
    const bool back = indexOf(draft.id()) < 0;
    if (back) {
        const auto position = std::find_if(items_.begin(), items_.end(),
                                           [&draft](const SavedDraft& item) { return item.updated <= draft.updated; });
        items_.insert(position, std::move(draft));
        Q_EMIT draftChanged(composition.id, composition.thread ? composition.thread->id : QString());
    }
    const bool failed = failure_ != outcome.failure;
    failure_ = outcome.failure;
    if (failed)
        Q_EMIT failureChanged();
    Q_EMIT changed();
    if (fileWork_ == 0)
        Q_EMIT settled();
}

}  // namespace veltrona
