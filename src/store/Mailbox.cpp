/*
 * Drives the account session behind the mail views: launch restore, sign-in, retry and sign-out,
 * with the folders, drafts and address book swapped to match. The restore, sign-in and retry paths
 * end in openAccount(), which installs empty folders, fills them from cached snapshots and then
 * loads from Gmail. Long steps are coroutines that keep their own copy of the lifetime flag and
 * check it after a wait, before touching a member. The inbox object doubles as the mark of the
 * current opening: once replaced, older work stops. Cache saves run on one writer thread and
 * report failures as the session notice.
 */
#include "store/Mailbox.h"

#include "auth/GoogleAuth.h"
#include "auth/GoogleCredentials.h"
#include "auth/KeychainFailure.h"
#include "auth/SignInError.h"
#include "background/BackgroundMailService.h"
#include "platform/Concurrent.h"
#include "store/DemoMail.h"
#include "store/SendController.h"

#include <QTimer>

#include <algorithm>

namespace veltrona {

namespace {

// The first four texts end in a space because a failure text is joined straight onto them; the
// last two are shown alone.
constexpr char cacheUnavailable[] = "Le cache local est indisponible. ";
constexpr char addressBookUnavailable[] = "Le carnet de destinataires local est indisponible. ";
constexpr char ledgerInMemory[] = "Le quota Gmail est suivi en mémoire jusqu’à la fermeture de Veltrona. ";
constexpr char temporarySession[] = "Session temporaire. Reconnexion requise au prochain lancement. ";
constexpr char readOnlyGranted[] = "Google a accordé la lecture seule.";
constexpr char allowModifications[] = "Autorise les modifications pour archiver et changer l’état de lecture.";

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The keyring would not give the account (locked, refused, not answering): unlike "no account"
// or unreadable data, the account is still there.
bool isKeyringRefusal(const std::exception_ptr& failure)
{
    // Rethrowing is the way to see the type behind an exception_ptr. The pointer must not be null,
    // so callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const KeychainFailure& error) {
        // Other keychain failures count as an answer from the keyring, so they do not keep the
        // account on screen.
        return error.value() == KeychainFailure::Case::access;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Clients differ by token and cancellation only: they share one HTTP session and one pacer, so
// request pacing spans all clients built here.
Mailbox::ClientFactory Mailbox::defaultClientFactory()
{
    return [](const QString& token, const Cancellation& cancellation) {
        return GmailClient(token, &HttpSession::shared(), &GmailRequestPacer::shared(), GmailClient::defaultApiHost(),
                           cancellation);
    };
}

// A null `auth` or an empty `client` selects the default. The store begins signed out, on the
// demo's drafts, contacts and rows, until start() or connect() opens an account.
Mailbox::Mailbox(std::shared_ptr<MailAuthorization> auth, ConversationCache cache, QString draftRoot,
                 ClientFactory client, QObject* parent)
    : QObject(parent),
      auth_(auth ? std::move(auth) : std::make_shared<GoogleAuth>()),
      cache_(std::move(cache)),
      draftRoot_(std::move(draftRoot)),
      client_(client ? std::move(client) : defaultClientFactory()),
      drafts_(std::make_shared<DraftStore>(QStringLiteral("demo"), draftRoot_)),
      recipientDirectory_(DemoMail::recipientDirectory())
{
    sends_ = new SendController(*this);
    // A single thread makes saves run one after another in the order queued; with more, an older
    // snapshot could land on top of a newer one.
    cacheWriter_.setMaxThreadCount(1);
    resetFolders(true);
}

Mailbox::~Mailbox()
{
    // Every task started here sees the store gone at its next step; their requests end now.
    lifetime_.cancel();
    if (userProfileTask_)
        userProfileTask_->cancel();
    for (const auto& contents : {inbox_, sent_, archived_})
        if (const auto& task = contents->nextPageTask())
            task->cancel();
    if (searchResults_ && searchResults_->task())
        searchResults_->task()->cancel();
    // Blocks until the queued saves have run, so a snapshot requested just before closing is not
    // lost and the pool is idle when the members go.
    cacheWriter_.waitForDone();
}

// ---------------------------------------------------------------------------------------------
// Session

QCoro::Task<void> Mailbox::start()
{
    // Only the launch restore passes here; once restoring() is false, another call does nothing.
    if (!restoring())
        co_return;
    // Both copies live in the coroutine frame and so outlast the store. After a co_await, `alive`
    // has to be checked before the next use of a member, since the store may have been destroyed
    // meanwhile.
    const Cancellation alive = lifetime_;
    const std::shared_ptr<MailAuthorization> auth = auth_;
    std::exception_ptr failure;
    bool stored = false;
    try {
        stored = co_await auth->restore();
    } catch (...) {
        // Kept for later because C++ forbids co_await inside a catch handler, and handling this
        // failure needs one.
        failure = std::current_exception();
    }
    alive.check();
    if (failure) {
        // The launch restore reports what it received, but a cancellation is never shown.
        if (!isCancellation(failure)) {
            // When the account is kept, the notice has already been set there; only the other
            // failures are described here.
            const bool kept = co_await keepRefusedAccount(failure);
            alive.check();
            if (!kept)
                setAccountNotice(describe(failure));
        }
    } else if (stored) {
        setConnected(true);
        co_await openStoredAccount();
        alive.check();
    }
    // No later opening waits for a launch frame, even when this one found no account or had no
    // rows to draw.
    awaitsLaunchFrame_ = false;
    // openAccount() clears this flag itself before its network load; this call covers the paths
    // that never got that far.
    setRestoring(false);
}

QCoro::Task<void> Mailbox::connect(std::optional<QString> clientFile, Cancellation cancellation)
{
    // Session changes exclude each other and wait for no one: a call made during another one, a
    // load or a modification returns without a notice.
    if (connecting() || restoring() || selected().loading() || modifying() || signingOut_)
        co_return;
    setConnecting(true);
    // The sign-in's own steps (the client file, the browser) come first.
    setAuthorizing(true);
    // The old notice has to go first: the permission hint further down appears only when no notice
    // is set.
    setAccountNotice(std::nullopt);
    const Cancellation alive = lifetime_;
    const std::shared_ptr<MailAuthorization> auth = auth_;

    std::exception_ptr failure;
    try {
        std::optional<GoogleCredentials> credentials;
        if (clientFile) {
            const QString path = *clientFile;
            auto read = [path] { return GoogleCredentials::read(path); };
            // The file is read on a pool thread so the GUI thread does not block; the path is
            // copied into the job.
            credentials = co_await runInPool(std::move(read));
            // When this throws, the catch below takes it like any failure; the check repeated
            // after the catch is what then ends the coroutine before a member is used.
            alive.check();
        }
        // The wait for the browser also ends when the store goes.
        const LinkedCancellation signIn{cancellation, alive};
        const Cancellation signInCancellation = signIn.token();
        // Google's refusal shows while the wait goes on: it may have been sent by another local
        // process, and the browser's code can still come.
        std::function<void()> refusal = [this, alive] {
            // Runs in the middle of the wait with a bare `this`, so the lifetime flag is tested
            // before anything else.
            if (!alive.isCancelled())
                setAccountNotice(describe(SignInError::refused()));
        };
        const std::optional<QString> keychainFailure =
            co_await auth->connect(credentials, signInCancellation, std::move(refusal));
        alive.check();
        // Removes a refusal shown during the wait, now that the sign-in has succeeded after all.
        setAccountNotice(std::nullopt);
        // The browser step is over: what follows is the account's opening.
        setAuthorizing(false);
        // A returned text, unlike an exception, means the sign-in worked but could not be stored:
        // the session goes on and the notice says it is temporary.
        if (keychainFailure)
            setSessionNotice(text(temporarySession) + *keychainFailure);
        else
            setSessionNotice(std::nullopt);
        // Ends the state left by keepRefusedAccount(), in case this sign-in replaces an account
        // whose keyring was locked.
        keyringFailure_ = nullptr;
        setKeyringRefused(false);
        setConnected(true);
        setCanSend(auth_->canSend());
        setCanModify(auth_->canModify());
        co_await openAccount();
        alive.check();
        // The hint must not hide a message from the opening. Send without modify asks for the
        // missing permission, neither one reports read-only access, and modify granted shows
        // nothing.
        if (!accountNotice() && !selected().error()) {
            if (canSend() && !canModify())
                setAccountNotice(text(allowModifications));
            else if (!canSend() && !canModify())
                setAccountNotice(text(readOnlyGranted));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    alive.check();
    // A sign-in the user cancelled ends silently.
    if (failure && !isCancellation(failure))
        setAccountNotice(describe(failure));
    // Needed again for failures that came before the browser step was over.
    setAuthorizing(false);
    setConnecting(false);
}

// Returns true only when the account was really signed out; a refused call or a failure returns
// false and leaves the account shown.
QCoro::Task<bool> Mailbox::disconnect()
{
    if (!connected() || restoring() || connecting() || selected().loading() || modifying() || signingOut_)
        co_return false;
    // Signing out waits for the helper's commands and the keyring; nothing else may start meanwhile.
    signingOut_ = true;
    const Cancellation alive = lifetime_;
    const std::shared_ptr<MailAuthorization> auth = auth_;
    std::exception_ptr failure;
    // If stopping the helper throws, auth->disconnect() is not reached and the account stays
    // stored. An authorization of another kind has no helper to stop, so that step is skipped.
    try {
        // The helper stops using the account before the account is forgotten.
        if (const std::shared_ptr<GoogleAuth> google = googleAuth()) {
            const QString service = google->options().keychainService;
            co_await BackgroundMailService::disable(service);
            alive.check();
        }
        co_await auth->disconnect();
    } catch (...) {
        failure = std::current_exception();
    }
    alive.check();
    if (failure) {
        setAccountNotice(describe(failure));
        // The helper may have been disabled before the failure, so its status is read again
        // although the account remains.
        co_await updateBackgroundMailStatus();
        alive.check();
        signingOut_ = false;
        co_return false;
    }
    showSignedOut();
    forgetLastAccount();
    co_await updateBackgroundMailStatus();
    alive.check();
    signingOut_ = false;
    co_return true;
}

// Puts the store back in the demo state. It clears the notices at the end, so a caller with
// something to report must set its notice afterwards, as retryStoredAccount() does.
void Mailbox::showSignedOut()
{
    keyringFailure_ = nullptr;
    setKeyringRefused(false);
    setConnected(false);
    setCanSend(false);
    setCanModify(false);
    // The search ends; the folders replaced below tell the one switch of the shown list.
    dropSearch();
    // Without the cancellation, a late answer would put the old account's name and photo on the
    // signed-out store.
    if (userProfileTask_) {
        userProfileTask_->cancel();
        userProfileTask_.reset();
    }
    setUserProfile(std::nullopt);
    // setDrafts() flushes the old store first, so the account's last edits are written to its own
    // folder before the demo store takes over.
    setDrafts(std::make_shared<DraftStore>(QStringLiteral("demo"), draftRoot_));
    setAccountEmail(std::nullopt);
    setRecipientDirectory(DemoMail::recipientDirectory());
    resetFolders(true);
    setAccountNotice(std::nullopt);
    setSessionNotice(std::nullopt);
    setBackgroundMailNotice(std::nullopt);
}

// Goes through the writer thread so that it lands after a saveLastAccount() queued earlier;
// otherwise that save could bring the address back.
void Mailbox::forgetLastAccount()
{
    const ConversationCache cache = cache_;
    writeCache([cache] { cache.forgetLastAccount(); }, QString::fromUtf8(cacheUnavailable));
}

// Shows the last account from its snapshots while the keyring withholds it. Returns false, with
// nothing changed, when the failure is not a refusal or no last account is recorded; the caller
// then reports the failure.
QCoro::Task<bool> Mailbox::keepRefusedAccount(std::exception_ptr failure)
{
    if (!isKeyringRefusal(failure))
        co_return false;
    const Cancellation alive = lifetime_;
    const ConversationCache cache = cache_;
    auto read = [cache] { return cache.lastAccount(); };
    const std::optional<QString> email = co_await runInPool(std::move(read));
    alive.check();
    if (!email)
        co_return false;
    const QString key = ConversationCache::accountKey(*email);
    // The account counts as connected so its rows can be read, but without its credentials it can
    // neither send nor modify.
    keyringFailure_ = failure;
    setKeyringRefused(true);
    setConnected(true);
    setCanSend(false);
    setCanModify(false);
    setAccountEmail(*email);
    // The key is derived from the address because the authorization has none to give; it selects
    // the account's draft folder and its snapshots.
    setDrafts(std::make_shared<DraftStore>(key, draftRoot_));
    setRecipientDirectory(RecipientDirectory());
    resetFolders(false);
    setAccountNotice(describe(failure));
    // (Awaited as a named local: GCC 12 destroys temporaries of a co_await expression twice.)
    const QFuture<ConversationCache::Restored> pending = readSnapshots(key);
    const ConversationCache::Restored restored = co_await pending;
    alive.check();
    installRestored(restored);
    if (!conversations().isEmpty()) {
        co_await waitForLaunchFrame();
        alive.check();
    }
    co_return true;
}

// Asks the keyring again. Still refused: the rows stay and only the notice is renewed. Answered
// without a usable account: back to the demo. Answered with one: it is opened as at launch.
QCoro::Task<void> Mailbox::retryStoredAccount()
{
    if (restoring())
        co_return;
    setRestoring(true);
    setAccountNotice(std::nullopt);
    const Cancellation alive = lifetime_;
    const std::shared_ptr<MailAuthorization> auth = auth_;
    std::exception_ptr failure;
    bool stored = false;
    try {
        stored = co_await auth->restore();
    } catch (...) {
        failure = std::current_exception();
    }
    alive.check();
    if (failure && isKeyringRefusal(failure)) {
        keyringFailure_ = failure;
        setAccountNotice(describe(failure));
        setRestoring(false);
        co_return;
    }
    if (failure || !stored) {
        // The keyring answered, without an account to open: none is signed in any more.
        showSignedOut();
        // Only a plain "no account" erases the remembered address. After an error it is kept, so a
        // later launch that meets a locked keyring can still show that account.
        if (!stored && !failure)
            forgetLastAccount();
        // Set after showSignedOut(), which clears the notice.
        if (failure && !isCancellation(failure))
            setAccountNotice(describe(failure));
        setRestoring(false);
        co_return;
    }
    keyringFailure_ = nullptr;
    setKeyringRefused(false);
    co_await openStoredAccount();
    alive.check();
    setRestoring(false);
}

// Turns a failed opening into the account notice, so callers see an exception only when the store
// has gone.
QCoro::Task<void> Mailbox::openStoredAccount()
{
    const Cancellation alive = lifetime_;
    setCanSend(auth_->canSend());
    setCanModify(auth_->canModify());
    std::exception_ptr failure;
    try {
        co_await openAccount();
    } catch (...) {
        failure = std::current_exception();
    }
    alive.check();
    if (failure && !isCancellation(failure))
        setAccountNotice(describe(failure));
}

QCoro::Task<void> Mailbox::openAccount()
{
    // The search ends; the folders replaced below tell the one switch of the shown list.
    dropSearch();
    if (userProfileTask_) {
        userProfileTask_->cancel();
        userProfileTask_.reset();
    }
    setUserProfile(std::nullopt);
    // With the account's key already known, its snapshots are read while the views take the new
    // folders.
    const std::optional<QString> knownKey = auth_->cacheKey();
    // Stays empty when the key is unknown. Below, it is used only if the key is still the same; a
    // key learnt through remember() starts a read of its own.
    QFuture<ConversationCache::Restored> earlyRead;
    if (knownKey)
        earlyRead = readSnapshots(*knownKey);
    setAccountEmail(auth_->email());
    setRecipientDirectory(RecipientDirectory());
    resetFolders(false);
    // The folders installed now mark this opening; another opening or a sign-out replaces them.
    // The store itself may go during a wait: then nothing of it is touched again.
    const Cancellation alive = lifetime_;
    const std::shared_ptr<MailAuthorization> auth = auth_;
    const std::shared_ptr<FolderContents> generation = inbox_;
    // The lifetime comes first because reading inbox_ already touches the store. A replaced inbox
    // ends this opening as a cancellation, which is not shown to the user.
    auto checkGeneration = [this, alive, generation] {
        alive.check();
        if (inbox_ != generation)
            throw CancellationError();
    };

    std::optional<QString> startCursor;
    // Without a key, Gmail is asked whose mailbox this is. remember() receives the address, and
    // the key is looked up again afterwards, since it may still be missing.
    if (!auth_->cacheKey()) {
        std::optional<MailboxProfile> profile;
        try {
            std::function<QCoro::Task<MailboxProfile>(GmailClient)> operation = [](GmailClient client) {
                return client.mailboxProfile();
            };
            profile = co_await gmail(std::move(operation));
        } catch (...) {
            // The opening ends here. The drafts shown must still be this account's: never leave
            // another account's (or the demo's) in use for it.
            alive.check();
            if (inbox_ == generation && !isCancellation(std::current_exception()))
                keepDraftsWithAccount();
            throw;
        }
        checkGeneration();
        setAccountEmail(profile->emailAddress);
        std::exception_ptr rememberFailure;
        try {
            co_await auth->remember(profile->emailAddress);
        } catch (...) {
            // Not fatal: the opening goes on and the failure becomes a session notice, but only if
            // this opening is still the current one.
            rememberFailure = std::current_exception();
        }
        alive.check();
        if (rememberFailure && inbox_ == generation)
            setSessionNotice(describe(rememberFailure));
        // Taken before the listing starts, so changes that arrive while pages load come after this
        // cursor. It stays empty when the key was known from the start.
        startCursor = profile->historyId;
    }

    checkGeneration();
    // With no key even now, nothing is restored and the opening continues straight to the network
    // load.
    if (const std::optional<QString> key = auth_->cacheKey()) {
        // Reopening the same account keeps its store, along with the drafts already loaded in it.
        if (drafts_->account() != *key)
            setDrafts(std::make_shared<DraftStore>(*key, draftRoot_));
        // (Awaited as a named local: GCC 12 destroys temporaries of a co_await expression twice.)
        const QFuture<ConversationCache::Restored> pending = key == knownKey ? earlyRead : readSnapshots(*key);
        const ConversationCache::Restored restored = co_await pending;
        checkGeneration();
        // Installed before the load so that cached rows can be seen before Gmail answers.
        installRestored(restored);
        // Whose snapshots these are, for a launch that finds the keyring locked.
        if (const std::optional<QString> email = auth_->email(); email && ConversationCache::accountKey(*email) == *key) {
            // Saved only if the address yields the very key the snapshots were read under, so the
            // remembered account and the cached rows cannot disagree.
            const ConversationCache cache = cache_;
            writeCache([cache, address = *email] { cache.saveLastAccount(address); }, QString::fromUtf8(cacheUnavailable));
        }
        if (!conversations().isEmpty()) {
            co_await waitForLaunchFrame();
            alive.check();
        }
    }
    co_await backgroundMailOpeningSteps();
    checkGeneration();
    // Cleared before the load rather than after it: rows and suggestions are usable while the
    // network is slow.
    setRestoring(false);
    // Loads the folder currently selected, which need not be the inbox.
    co_await load(installed(folder()), startCursor);
    alive.check();
    // An overtaken opening leaves quietly; starting its profile task would replace the handle of a
    // newer one.
    if (inbox_ != generation)
        co_return;
    startProfileTask();
}

void Mailbox::installRestored(const ConversationCache::Restored& restored)
{
    // The address book first, then the contacts of the restored rows, merged in one pass.
    QList<RecipientContact> contacts = restored.recipients;
    const std::pair<const std::optional<ConversationCache::Snapshot>*, FolderContents*> snapshots[] = {
        {&restored.inbox, inbox_.get()}, {&restored.sent, sent_.get()}, {&restored.archived, archived_.get()}};
    for (const auto& [snapshot, contents] : snapshots) {
        // A folder without a snapshot stays empty until it is loaded.
        if (!*snapshot)
            continue;
        installSnapshot(*contents, **snapshot);
        for (const auto& conversation : (*snapshot)->conversations)
            if (conversation.recipientContacts)
                contacts += *conversation.recipientContacts;
    }
    // Worked on as a copy and set once, so the views get one change instead of one per folder.
    RecipientDirectory directory = recipientDirectory_;
    directory.record(contacts);
    setRecipientDirectory(std::move(directory));
}

QCoro::Task<void> Mailbox::waitForLaunchFrame()
{
    // The exchange lets only the first caller wait; any later one continues at once.
    if (!std::exchange(awaitsLaunchFrame_, false))
        co_return;
    // An upper bound on the wait: if no view reports its frame, the timer does so in its place.
    QTimer::singleShot(launchFrameWait, this, &Mailbox::launchFrameDrawn);
    // A store that goes ends the wait too; the opening then finds it gone.
    const LinkedCancellation ended{launchFrameShown_, lifetime_};
    // The cancellation serves as a one-time signal here: cancelling it means the frame was drawn,
    // not that work was abandoned.
    co_await untilCancelled(ended.token());
}

void Mailbox::launchFrameDrawn()
{
    launchFrameShown_.cancel();
}

// The job holds its own copies of the cache and key, so it does not depend on the store while it
// runs.
QFuture<ConversationCache::Restored> Mailbox::readSnapshots(const QString& key) const
{
    return QtConcurrent::run([cache = cache_, key] { return cache.restore(key); });
}

void Mailbox::installSnapshot(FolderContents& contents, const ConversationCache::Snapshot& snapshot)
{
    contents.list().assign(snapshot.conversations);
    contents.setHistoryID(snapshot.historyID);
    contents.setNextPageToken(snapshot.nextPageToken);
    contents.setRebasePagination(snapshot.rebasePagination);
    // Three states are possible: true needs no refresh, while false and a snapshot that does not
    // say both ask for one.
    contents.setNeedsLogoDomainRefresh(snapshot.logoDomainsResolved != std::optional<bool>(true));
    // One row without contacts is enough; an empty snapshot asks for nothing.
    const bool missingContacts = std::any_of(snapshot.conversations.begin(), snapshot.conversations.end(),
                                             [](const Conversation& row) { return !row.recipientContacts; });
    contents.setNeedsRecipientRefresh(missingContacts);
}

// Starts a new generation by replacing all three folders. Tasks still holding the old objects
// finish on them without reaching the views.
void Mailbox::resetFolders(bool showingDemo)
{
    // The null test is for the constructor's call, when no folder exists yet.
    for (const auto& contents : {inbox_, sent_, archived_})
        if (contents && contents->nextPageTask())
            contents->nextPageTask()->cancel();
    // The old lists stay until the views have been told to leave them.
    const std::shared_ptr<FolderContents> previous[] = {inbox_, sent_, archived_};
    auto make = [this, showingDemo](MailFolder folder, const QList<Conversation>& demo) {
        auto contents = std::make_shared<FolderContents>(folder, showingDemo ? demo : QList<Conversation>());
        // The handler captures a raw pointer, since a shared one would make the folder keep itself
        // alive through its own connection. The installed test silences folders that were replaced
        // but are still held by a task.
        QObject::connect(contents.get(), &FolderContents::changed, this, [this, raw = contents.get()] {
            if (isInstalled(raw))
                Q_EMIT changed();
        });
        return contents;
    };
    showsDemoRows_ = showingDemo;
    inbox_ = make(MailFolder::inbox, DemoMail::conversations());
    sent_ = make(MailFolder::sent, DemoMail::sentConversations());
    archived_ = make(MailFolder::archived, DemoMail::archivedConversations());
    // Sent once all three are in place, so listeners never find old and new folders mixed.
    Q_EMIT changed();
    updateShownList();
}

void Mailbox::setDrafts(std::shared_ptr<DraftStore> drafts)
{
    // A pending draft of the previous account is written before the store changes.
    if (drafts_)
        drafts_->flushAll();
    // Compared before the move, which leaves `drafts` empty.
    const bool same = drafts_ == drafts;
    drafts_ = std::move(drafts);
    if (!same)
        Q_EMIT changed();
}

void Mailbox::keepDraftsWithAccount()
{
    // An account whose key is not known yet gets a store of no account, which writes nothing.
    const QString owner = auth_->cacheKey().value_or(QString());
    if (drafts_->account() != owner)
        setDrafts(std::make_shared<DraftStore>(owner, draftRoot_));
}

void Mailbox::setUserProfile(std::optional<GoogleUserProfile> profile)
{
    userProfile_ = std::move(profile);
    Q_EMIT changed();
}

void Mailbox::setRecipientDirectory(RecipientDirectory directory)
{
    recipientDirectory_ = std::move(directory);
    Q_EMIT changed();
}

// The member and the task share one flag, so cancelling userProfileTask_ stops the task that is
// running.
void Mailbox::startProfileTask()
{
    Cancellation cancellation;
    userProfileTask_ = cancellation;
    detach(runProfileTask(QPointer<Mailbox>(this), auth_, cancellation));
}

// Static, with a guarded pointer, so it can outlive the store; both the flag and the pointer are
// tested after a wait. It also finds the address of an account known by its key alone.
QCoro::Task<void> Mailbox::runProfileTask(QPointer<Mailbox> store, std::shared_ptr<MailAuthorization> auth,
                                          Cancellation cancellation)
{
    const std::optional<GoogleUserProfile> profile = co_await auth->userProfile();
    if (cancellation.isCancelled() || !store)
        co_return;
    store->setUserProfile(profile);
    // Usually the address is known by now and only the profile was wanted.
    if (store->accountEmail())
        co_return;
    const std::optional<QString> key = auth->cacheKey();
    if (!key)
        co_return;
    std::optional<MailboxProfile> mailboxProfile;
    try {
        std::function<QCoro::Task<MailboxProfile>(GmailClient)> operation = [](GmailClient client) {
            return client.mailboxProfile();
        };
        mailboxProfile = co_await store->gmail(std::move(operation), cancellation);
    } catch (...) {
        // Dropped without a notice: the address simply stays unknown for now.
        co_return;
    }
    if (cancellation.isCancelled() || !store)
        co_return;
    // An answer that belongs to another account is dropped.
    if (ConversationCache::accountKey(mailboxProfile->emailAddress) != *key)
        co_return;
    store->setAccountEmail(mailboxProfile->emailAddress);
    // A failure to store the address is ignored, as it is already in use for this session.
    try {
        co_await auth->remember(mailboxProfile->emailAddress);
    } catch (...) {
    }
}

// A name made only of spaces counts as none, and the address is shown instead.
std::optional<QString> Mailbox::accountName() const
{
    if (userProfile_ && userProfile_->name) {
        const QString name = userProfile_->name->trimmed();
        if (!name.isEmpty())
            return name;
    }
    return accountEmail();
}

// The account's notice takes precedence over the selected folder's error, which shows once the
// notice is cleared.
std::optional<QString> Mailbox::notice() const
{
    if (accountNotice())
        return accountNotice();
    return selected().error();
}

std::optional<QString> Mailbox::ownAddress() const
{
    if (connected())
        return accountEmail();
    return DemoMail::ownerAddress();
}

std::optional<QUrl> Mailbox::accountPhotoURL() const
{
    if (!userProfile_)
        return std::nullopt;
    return userProfile_->photoURL();
}

// ---------------------------------------------------------------------------------------------
// Snapshots and the address book

void Mailbox::persist(const std::shared_ptr<FolderContents>& contents)
{
    const std::optional<QString> key = auth_->cacheKey();
    // No history ID means no cursor to resume from, and a replaced folder may belong to another
    // account, whose rows would be saved under the current key.
    if (!key || !contents->historyID() || !isInstalled(contents.get()))
        return;

    QList<RecipientContact> contacts;
    for (const auto& row : contents->conversations())
        if (row.recipientContacts)
            contacts += *row.recipientContacts;
    // Done before the missed-threads test, so the address book still grows when the snapshot is
    // held back.
    recordRecipients(contacts, *key);
    if (!contents->missedThreads().isEmpty())
        return;

    ConversationCache::Snapshot snapshot;
    snapshot.conversations = contents->conversations().mid(0, ConversationCache::snapshotLimit);
    snapshot.historyID = *contents->historyID();
    snapshot.nextPageToken = contents->nextPageToken();
    // The page token continues after the last row loaded, not the last row kept. With one row over
    // the limit, that row is cut and the token would skip it, so the snapshot asks for a rebase.
    snapshot.rebasePagination =
        contents->rebasePagination() || contents->conversations().size() > ConversationCache::snapshotLimit;
    snapshot.logoDomainsResolved = !contents->needsLogoDomainRefresh();

    const ConversationCache cache = cache_;
    const QString accountKey = *key;
    const MailFolder folder = contents->folder;
    writeCache([cache, snapshot, accountKey, folder] { cache.saveSnapshot(snapshot, accountKey, folder); },
               QString::fromUtf8(cacheUnavailable));
}

// Neither lambda captures anything: a coroutine's captures live in the lambda object, which is
// gone when this function returns, whereas parameters are moved into the coroutine frame.
void Mailbox::writeCache(std::function<void()> save, QString noticePrefix)
{
    // One writer thread keeps the files in the order they were asked for; a failure becomes the
    // session notice on the GUI thread.
    auto write = [](std::function<void()> save, QThreadPool* pool) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await runInPool(pool, std::move(save));
        } catch (const std::exception& error) {
            co_return describe(error);
        }
        co_return std::nullopt;
    };
    auto report = [](QPointer<Mailbox> store, QString prefix,
                     QCoro::Task<std::optional<QString>> written) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await std::move(written);
        // The save may finish after the store has gone; its failure is then dropped.
        if (failure && store)
            store->setSessionNotice(prefix + *failure);
    };
    detach(report(QPointer<Mailbox>(this), std::move(noticePrefix), write(std::move(save), &cacheWriter_)));
}

void Mailbox::showLedgerFailure(GmailRequestPacer* pacer)
{
    if (!pacer)
        return;
    if (const std::optional<QString> failure = pacer->takeLedgerFailure())
        setSessionNotice(text(ledgerInMemory) + *failure);
}

// Loads the sent folder, the source of suggested recipients, if it was never synchronised or its
// restored rows lack contacts.
QCoro::Task<void> Mailbox::prepareRecipientSuggestions()
{
    if (!connected() || restoring() || connecting() || !auth_->cacheKey())
        co_return;
    if (!sent_->historyID() || sent_->needsRecipientRefresh())
        co_await load(sent_, std::nullopt);
}

QList<RecipientContact> Mailbox::recipientSuggestions(const RecipientInput& input) const
{
    // While the account is changing, the directory may still be the previous one's, so nothing is
    // suggested.
    if (connecting() || restoring())
        return {};
    return recipientDirectory_.suggestions(input, accountEmail());
}

void Mailbox::recordRecipients(const QList<RecipientContact>& contacts, const QString& key)
{
    // Merged into a copy to find out whether anything is new; if not, neither the views nor the
    // disk are bothered.
    RecipientDirectory copy = recipientDirectory_;
    copy.record(contacts);
    if (copy.contacts() == recipientDirectory_.contacts())
        return;
    setRecipientDirectory(copy);

    const ConversationCache cache = cache_;
    // The whole merged book is saved, not just the additions, because the save replaces what was
    // stored for this key.
    const QList<RecipientContact> book = copy.contacts();
    const QString accountKey = key;
    writeCache([cache, book, accountKey] { cache.saveRecipients(book, accountKey); },
               QString::fromUtf8(addressBookUnavailable));
}

}  // namespace veltrona
