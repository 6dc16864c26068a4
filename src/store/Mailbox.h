#pragma once

#include "auth/GoogleUserProfile.h"
#include "auth/MailAuthorization.h"
#include "gmail/Gmail.h"
#include "model/MailRecords.h"
#include "platform/Cancellation.h"
#include "platform/Errors.h"
#include "store/ConversationCache.h"
#include "store/ConversationList.h"
#include "store/Drafts.h"
#include "store/FolderContents.h"
#include "store/Observable.h"
#include "store/RecipientSuggestions.h"
#include "store/SearchResults.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrona {

class GoogleAuth;
class SendController;

// The one store behind every view that shows or changes mail: the session of the single Gmail
// account (or the demo mailbox), its rights, the three folders, the drafts, the address book and
// the notices. Lives on the GUI thread; emits `changed()` when a value of the session really
// changes (the address book and the profile on every assignment), including a shown folder's
// flags, token and error. Rows tell their own changes: each list is a ConversationList, and
// `shownListChanged()` says when the list shown is another one.
//
// Work the store starts ends with it: destroying the store cancels its tasks and requests, and no
// task touches the store once it has gone. An operation the caller awaits then ends with
// CancellationError.
class Mailbox final : public QObject {
    Q_OBJECT

public:
    // Builds the per-call Gmail client from an access token; the cancellation reaches its requests.
    using ClientFactory = std::function<GmailClient(const QString& token, const Cancellation& cancellation)>;
    static ClientFactory defaultClientFactory();

    // `auth` absent: a new GoogleAuth. `client` absent: the default factory.
    Mailbox(std::shared_ptr<MailAuthorization> auth, ConversationCache cache, QString draftRoot,
            ClientFactory client = {}, QObject* parent = nullptr);
    ~Mailbox() override;

    MailAuthorization& auth() const { return *auth_; }
    // Blocks until the cache files handed to the writer are on disk (at quit, and for tests).
    void waitForCacheWrites() { cacheWriter_.waitForDone(); }
    const ConversationCache& cache() const { return cache_; }
    const QString& draftRoot() const { return draftRoot_; }

    // --- session ---
    // Restores the stored account once at launch.
    QCoro::Task<void> start();
    // The window asks for this before start(): once the launch's opening has put restored rows in
    // the lists, it waits for the window to have drawn them before it runs the helper's steps and
    // the first synchronisation, which would otherwise compete with that first frame. The window
    // reports the frame with launchFrameDrawn(); the opening goes on without it after
    // `launchFrameWait`. Only that one opening waits.
    void awaitLaunchFrame() { awaitsLaunchFrame_ = true; }
    void launchFrameDrawn();
    static constexpr std::chrono::milliseconds launchFrameWait{500};
    // Signs in (with the desktop-client file at `clientFile`, else the stored account's client)
    // and opens the account. `cancellation` stops the wait for the browser.
    QCoro::Task<void> connect(std::optional<QString> clientFile, Cancellation cancellation = {});
    // Signs out when idle; true when it signed out.
    QCoro::Task<bool> disconnect();

    // --- folders ---
    void select(MailFolder folder);
    QCoro::Task<void> refresh();
    bool isLoading() const;
    // The list shown: the search results' while a search is shown, else the selected folder's.
    // Another list after `shownListChanged()`.
    const ConversationList& shownList() const;
    // Its rows.
    const QList<Conversation>& conversations() const { return shownList().rows(); }
    std::shared_ptr<const FolderContents> contents(MailFolder folder) const { return installed(folder); }
    // Whether the folders hold the demo's rows: before an account's opening has begun, and after a
    // sign-out.
    bool showsDemoRows() const { return showsDemoRows_; }

    // --- paging ---
    bool hasMoreConversations() const;
    std::optional<QString> nextPageRequest() const;
    void loadMore(const QString& pageToken);
    bool loadingMore() const;
    std::optional<QString> nextPageError() const;
    void retryNextPage();
    static constexpr char rebaseRequest[] = "rebase";

    // --- search ---
    // Starts, keeps or ends the search for the field's text.
    void search(const QString& text);
    void endSearch();
    void loadMoreSearchResults();
    bool searching() const;
    bool hasMoreSearchResults() const;
    bool showsSearchResults() const { return searchResults_ != nullptr; }
    std::optional<QString> searchText() const;
    std::optional<QString> searchError() const;
    static constexpr std::chrono::milliseconds searchPause{400};

    // --- conversation actions ---
    bool canChangeConversation() const;
    bool offersArchiving(const Conversation& conversation) const;
    // Starts the change; its outcome shows in the lists, `modifying` and `accountNotice`.
    void modify(const QString& conversationID, ConversationAction action);

    // --- address suggestions ---
    // Makes sure the sent folder has been synchronised, so that its contacts are in the book.
    QCoro::Task<void> prepareRecipientSuggestions();
    QList<RecipientContact> recipientSuggestions(const RecipientInput& input) const;

    // --- background notifications ---
    // Reads the helper's status again.
    QCoro::Task<void> updateBackgroundMailStatus();
    // Switches the helper off when it is on (enabled or waiting for approval), else on.
    QCoro::Task<void> toggleBackgroundMail();

    // --- content ---
    // Throws MailSendError::permission in the demo, without the send right or while connecting.
    QCoro::Task<SentMail> send(MailComposition composition, QString recipients, QString cc, QString bcc,
                               std::optional<QString> subject, QString note, QList<OutgoingAttachment> attachments);
    // The letters of a conversation. Callers asking for one conversation at the same time share
    // one fetch. A caller that cancels stops waiting (CancellationError); once every caller of a
    // fetch has, the fetch ends too, and a request still waiting for the quota is charged nothing.
    QCoro::Task<QList<Letter>> letters(QString conversationID, Cancellation cancellation = {});
    QCoro::Task<QByteArray> attachmentData(MailAttachment attachment, QString messageID,
                                           Cancellation cancellation = {});

    // --- waits in the request pacer ---
    // What the reader waits for and the pacer holds back: a conversation's letters, an
    // attachment, the shown list's first load, next page or search page. Told by waitsChanged().
    std::optional<PacerWait> letterWait(const QString& conversationID) const;
    std::optional<PacerWait> attachmentWait(const QString& messageID, const MailAttachment& attachment) const;
    std::optional<PacerWait> listWait() const;
    // What the place says of a wait once it has lasted a second, with the seconds still to go.
    static std::optional<QString> waitNotice(const std::optional<PacerWait>& wait,
                                             std::chrono::steady_clock::time_point now);
    static constexpr std::chrono::seconds waitNoticeDelay{1};
    // A failure that came of a pause Gmail asked for, longer than a request waits: when the
    // pause ends, after which asking again can work.
    static std::optional<std::chrono::steady_clock::time_point> heldBackUntil(std::exception_ptr failure);
    // The failure's words while the pause lasts, with the seconds still to go, and the words of
    // the control that asks again ("Réessayer", or when it can work).
    static QString heldBackNotice(const QString& description, std::chrono::steady_clock::time_point until,
                                  std::chrono::steady_clock::time_point now);
    static QString retryLabel(std::optional<std::chrono::steady_clock::time_point> until,
                              std::chrono::steady_clock::time_point now);

    // --- session state ---
    std::optional<QString> accountName() const;
    // The account notice, else the selected folder's error.
    std::optional<QString> notice() const;
    std::optional<QString> ownAddress() const;
    std::optional<QUrl> accountPhotoURL() const;
    const std::optional<GoogleUserProfile>& userProfile() const { return userProfile_; }
    const RecipientDirectory& recipientDirectory() const { return recipientDirectory_; }
    DraftStore& drafts() const { return *drafts_; }
    // The sends of the window's editors, which outlive the editors.
    SendController& sends() const { return *sends_; }

    VELTRONA_OBSERVED(MailFolder, folder, setFolder) = MailFolder::inbox;
    VELTRONA_OBSERVED(bool, connected, setConnected) = false;
    VELTRONA_OBSERVED(bool, canSend, setCanSend) = false;
    VELTRONA_OBSERVED(bool, canModify, setCanModify) = false;
    VELTRONA_OBSERVED(std::optional<QString>, accountEmail, setAccountEmail);
    VELTRONA_OBSERVED(bool, restoring, setRestoring) = true;
    // The launch found an account it could not read: the keyring is locked or refused it. The
    // account stays, read-only, with its last snapshots and the failure as the account notice;
    // refresh() asks the keyring again and opens the account once it answers.
    VELTRONA_OBSERVED(bool, keyringRefused, setKeyringRefused) = false;
    VELTRONA_OBSERVED(bool, connecting, setConnecting) = false;
    // Within a sign-in (`connecting`), until its browser step is over: what it still waits for is the user.
    VELTRONA_OBSERVED(bool, authorizing, setAuthorizing) = false;
    VELTRONA_OBSERVED(bool, modifying, setModifying) = false;
    VELTRONA_OBSERVED(std::optional<QString>, accountNotice, setAccountNotice);
    VELTRONA_OBSERVED(std::optional<QString>, sessionNotice, setSessionNotice);
    VELTRONA_OBSERVED(int, backgroundMailStatus, setBackgroundMailStatus) = 0;
    VELTRONA_OBSERVED(std::optional<QString>, backgroundMailNotice, setBackgroundMailNotice);

public:
    // The Gmail call wrapper: a fresh token and client for `operation`, run once more after an
    // expired token (HTTP 401) unless the account changed meanwhile, which ends as cancelled.
    // `report` hears the requests' waits in the pacer.
    template <typename T>
    QCoro::Task<T> gmail(std::function<QCoro::Task<T>(GmailClient)> operation, Cancellation cancellation = {},
                         GmailRequestPacer::WaitReport report = {});

Q_SIGNALS:
    void changed();
    // The list shown is another one: a folder was selected, a search shown or ended, or the
    // folders were replaced (an opening or a sign-out). The list shown before is still alive
    // while this is emitted; a view re-binds (and resets) here.
    void shownListChanged();
    // A wait of letterWait(), attachmentWait() or listWait() began, was measured again or ended.
    void waitsChanged();

private:
    // A report that keeps the wait under `key` while it lasts.
    GmailRequestPacer::WaitReport reportWait(QString key);
    static QString folderWaitKey(MailFolder folder);
    static QString searchWaitKey(const SearchResults* search);
    std::shared_ptr<FolderContents> installed(MailFolder folder) const;
    void updateShownList();
    QCoro::Task<void> openAccount();
    // Opens the account the keyring gave, with the rights it granted; a failure becomes the
    // account notice.
    QCoro::Task<void> openStoredAccount();
    // The launch's account the keyring refused, kept with the snapshots of the account last
    // opened; false when no account was opened before (nothing to keep).
    QCoro::Task<bool> keepRefusedAccount(std::exception_ptr failure);
    QCoro::Task<void> retryStoredAccount();
    void installRestored(const ConversationCache::Restored& restored);
    // Back to the demo's rows, no account, no notices.
    void showSignedOut();
    // Once no account is stored any more.
    void forgetLastAccount();
    void resetFolders(bool showingDemo);
    void setDrafts(std::shared_ptr<DraftStore> drafts);
    void keepDraftsWithAccount();
    void setUserProfile(std::optional<GoogleUserProfile> profile);
    void setRecipientDirectory(RecipientDirectory directory);
    void startProfileTask();
    static QCoro::Task<void> runProfileTask(QPointer<Mailbox> store, std::shared_ptr<MailAuthorization> auth,
                                            Cancellation cancellation);

    QCoro::Task<void> load(std::shared_ptr<FolderContents> contents, std::optional<QString> initialCursor);
    // False when the page's rows all failed to come: topping up stops there.
    QCoro::Task<bool> appendPage(std::shared_ptr<FolderContents> contents, Cancellation cancellation);
    QCoro::Task<void> runNextPage(std::shared_ptr<FolderContents> contents, Cancellation cancellation);
    ConversationUpdate publish(std::shared_ptr<FolderContents> contents, Cancellation cancellation);
    // Applies an accepted label change to one folder's rows.
    void updateRow(const Conversation& reference, ConversationAction action, FolderContents& contents);
    bool isInstalled(const FolderContents* contents) const;
    FolderContents& selected() const;
    // A copy of the store's life flag for a task: cancelled once the store is destroyed.
    Cancellation lifetime() const { return lifetime_; }

    void loadSearchPage(std::shared_ptr<SearchResults> search, std::optional<std::chrono::milliseconds> delay);
    QCoro::Task<void> runSearchPage(std::shared_ptr<SearchResults> search,
                                    std::optional<std::chrono::milliseconds> delay, Cancellation cancellation);
    void searchDemo(const std::shared_ptr<SearchResults>& search);
    // Calls the shown search off, telling nobody yet: its list lives until updateShownList().
    void dropSearch();
    QCoro::Task<void> runModify(QString conversationID, ConversationAction action, Conversation row);
    // One fetch of a conversation's letters and the callers waiting for it.
    struct LetterFetch;
    QCoro::Task<void> runLetterFetch(QString conversationID, std::shared_ptr<LetterFetch> fetch);
    void apply(ConversationAction action, const Conversation& row);

    void persist(const std::shared_ptr<FolderContents>& contents);
    void recordRecipients(const QList<RecipientContact>& contacts, const QString& key);
    void writeCache(std::function<void()> save, QString noticePrefix);
    // Shows, once per process, that the quota ledger's files failed and pacing went into memory.
    void showLedgerFailure(GmailRequestPacer* pacer);
    // Runs showLedgerFailure when a call ends, whatever its outcome, while the store is there.
    struct LedgerFailureCheck {
        Mailbox* store;
        Cancellation alive;
        GmailRequestPacer* pacer;
        ~LedgerFailureCheck()
        {
            if (!alive.isCancelled())
                store->showLedgerFailure(pacer);
        }
    };
    std::shared_ptr<GoogleAuth> googleAuth() const;
    QCoro::Task<void> backgroundMailOpeningSteps();
    QCoro::Task<void> waitForLaunchFrame();
    // One account's snapshots, read on the pool.
    QFuture<ConversationCache::Restored> readSnapshots(const QString& key) const;
    void installSnapshot(FolderContents& contents, const ConversationCache::Snapshot& snapshot);

    // Cancelled when the store goes; every task checks it after each wait.
    Cancellation lifetime_;
    bool awaitsLaunchFrame_ = false;
    // Cancelled once the launch's rows are on screen, or its wait for them is over.
    Cancellation launchFrameShown_;
    std::shared_ptr<MailAuthorization> auth_;
    // The keyring's refusal while `keyringRefused`: what a call to Gmail fails with meanwhile.
    std::exception_ptr keyringFailure_;
    ConversationCache cache_;
    QString draftRoot_;
    ClientFactory client_;

    std::shared_ptr<FolderContents> inbox_;
    std::shared_ptr<FolderContents> sent_;
    std::shared_ptr<FolderContents> archived_;
    std::shared_ptr<DraftStore> drafts_;
    SendController* sends_ = nullptr;
    std::shared_ptr<SearchResults> searchResults_;
    std::shared_ptr<SearchResults> retiredSearch_;
    // The letter fetches under way, by conversation.
    QHash<QString, std::shared_ptr<LetterFetch>> letterFetches_;
    // The waits in the pacer the reader may be shown, by place.
    QHash<QString, PacerWait> waits_;
    RecipientDirectory recipientDirectory_;
    bool showsDemoRows_ = true;
    std::optional<GoogleUserProfile> userProfile_;
    std::optional<Cancellation> userProfileTask_;
    QPointer<const ConversationList> shownList_;
    bool signingOut_ = false;
    bool switchingBackgroundMail_ = false;
    // Cache files are written one at a time, in order, off the GUI thread.
    QThreadPool cacheWriter_;
};

template <typename T>
QCoro::Task<T> Mailbox::gmail(std::function<QCoro::Task<T>(GmailClient)> operation, Cancellation cancellation,
                              GmailRequestPacer::WaitReport report)
{
    // Nothing of the store is used after a wait unless it is still there; its requests end when
    // the caller cancels or the store goes.
    const std::shared_ptr<MailAuthorization> auth = auth_;
    const ClientFactory factory = client_;
    const Cancellation alive = lifetime_;
    const LinkedCancellation linked{cancellation, alive};
    const Cancellation requests = linked.token();
    const std::optional<QString> key = auth->cacheKey();
    if (keyringFailure_)
        std::rethrow_exception(keyringFailure_);
    try {
        const QString token = co_await auth->token(false);
        requests.check();
        GmailClient client = factory(token, requests);
        client.setWaitReport(report);
        const LedgerFailureCheck ledgerCheck{this, alive, client.pacer()};
        T result = co_await operation(client);
        alive.check();
        co_return result;
    } catch (const GmailError& error) {
        if (!error.isStatus(401))
            throw;
    }
    alive.check();
    // The token expired: once more with a fresh one, unless the account changed meanwhile.
    if (auth->cacheKey() != key)
        throw CancellationError();
    const QString token = co_await auth->token(true);
    requests.check();
    GmailClient client = factory(token, requests);
    client.setWaitReport(report);
    const LedgerFailureCheck ledgerCheck{this, alive, client.pacer()};
    T result = co_await operation(client);
    alive.check();
    co_return result;
}

}  // namespace veltrona
