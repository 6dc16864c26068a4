#pragma once

#include "gmail/GmailError.h"
#include "gmail/GmailListing.h"
#include "gmail/GmailQuota.h"
#include "gmail/GmailThread.h"
#include "model/MailComposition.h"
#include "model/MailRecords.h"
#include "model/MailSearch.h"
#include "model/OutgoingAttachment.h"
#include "platform/Cancellation.h"
#include "platform/HttpSession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace veltrona {


// The per-call Gmail client: an access token, the HTTP session and the quota pacer. Built for one
// operation from a freshly obtained token and dropped afterwards; it never refreshes tokens itself
// (an expired token arrives as GmailError::status(401)).
class GmailClient {
public:
    // Google's JSON error body, read from 403 answers.
    struct Forbidden {
        QStringList reasons;  // those of "errors", then those of "details"
        bool rateLimited() const;
        bool missingScope() const;
        static std::optional<Forbidden> decode(const QByteArray& body);
    };

    static QUrl defaultApiHost();  // https://gmail.googleapis.com

    explicit GmailClient(QString token, HttpSession* session = &HttpSession::shared(),
                         GmailRequestPacer* pacer = &GmailRequestPacer::shared(), QUrl apiHost = defaultApiHost(),
                         Cancellation cancellation = {});

    const QString& token() const { return token_; }
    HttpSession* session() const { return session_; }
    GmailRequestPacer* pacer() const { return pacer_; }
    const QUrl& apiHost() const { return apiHost_; }
    const Cancellation& cancellation() const { return cancellation_; }
    // Where the client's requests tell their waits in the pacer: the place the reader waits at.
    void setWaitReport(GmailRequestPacer::WaitReport report) { waitReport_ = std::move(report); }

    // --- sending (GmailSending.cpp) ---

    // Checks the typed addresses and the body, takes the sender from the account's profile, fetches
    // the forwarded message for a forward, writes the message and posts it. Throws MailSendError
    // (rejected, permission, tooLarge, uncertain when Gmail may have received the message, and the
    // failures of the address check and the writer), GmailError (a status of the profile or the
    // forwarded message, 401 of the post, rateLimited) and the pacer's own errors. Cancellation
    // always ends as CancellationError.
    QCoro::Task<SentMail> send(MailComposition composition, QString recipients, QString cc, QString bcc,
                               std::optional<QString> subject, QString note,
                               QList<OutgoingAttachment> attachments) const;

    // --- transport, for the client's own operations and their tests ---

    // An authorised GET under the users/me base. Each path component is one escaped segment; a
    // segment "." or ".." (or an empty one) throws UrlError(BadUrl). Query values are fully
    // percent-encoded, "+" as "%2B".
    HttpRequest makeRequest(const QStringList& pathComponents, const QueryItems& query = {}) const;
    // Waits on the pacer, sends, and repeats GET and batch requests after a rate limit (three
    // exchanges at most). Every answer that is not a rate limit is returned unchanged.
    QCoro::Task<HttpResponse> perform(HttpRequest request, int units, GmailRequestPacer::Priority priority) const;

    static bool isRateLimited(int status, const QByteArray& body);
    // Seconds from a Retry-After value: a number (capped at one year) or an HTTP date.
    static std::optional<double> retryDelay(const QString& text);

    // --- reading mail: listing, synchronisation, search, new-mail checks, letters, labels ---
    // Every operation runs on the calling thread between its requests and hands decoding and
    // sanitising to the thread pool; `onUpdate` is called on the calling thread.

    // The account's address and current history id.
    QCoro::Task<MailboxProfile> mailboxProfile() const;
    // A folder brought up to date from its history cursor `since` (or listed afresh without one,
    // or when Gmail no longer has that history). Returns the rows and the new cursor. The threads
    // in `recheck` (rows an earlier listing could not read) are fetched again with the changes.
    QCoro::Task<std::pair<ConversationPage, QString>> synchronize(MailFolder folder, std::optional<QString> since,
                                                                  QList<Conversation> cached,
                                                                  std::optional<QString> nextPageToken,
                                                                  std::optional<QString> initialCursor,
                                                                  ConversationUpdate onUpdate,
                                                                  QStringList recheck = {}) const;
    // The next page of a folder after `pageToken` (from the first page without one), leaving out
    // the threads in `excluding`.
    QCoro::Task<ConversationPage> moreConversations(MailFolder folder, std::optional<QString> pageToken,
                                                    QSet<QString> excluding, ConversationUpdate onUpdate) const;
    // A page of search results over the whole mailbox.
    QCoro::Task<ConversationPage> search(MailSearch search, std::optional<QString> pageToken,
                                         QSet<QString> excluding) const;
    // Message ids added to the inbox since the cursor, in history order, each once.
    QCoro::Task<InboxArrivals> inboxArrivals(QString since) const;
    // Sender and subject of a message still worth announcing; none when it left the inbox or
    // no longer exists.
    QCoro::Task<std::optional<IncomingMail>> incomingMail(QString messageId) const;
    // Every message of a thread as a letter, bodies decoded and HTML sanitised.
    QCoro::Task<QList<Letter>> letters(QString threadId) const;
    // The bytes Gmail serves under an attachment id; MailAttachmentError::unavailable when gone.
    QCoro::Task<QByteArray> attachmentData(QString messageId, QString attachmentId) const;
    // One label change on a thread; returns once Gmail accepted it.
    QCoro::Task<void> modify(QString threadId, ConversationAction action) const;

    // The pieces the operations above are made of, for their tests.
    using SummaryReceiver = std::function<void(const GmailPage::Item& item, const std::optional<Conversation>& row)>;
    using MissingReceiver = std::function<void(const GmailPage::Item& item)>;
    using HistoryReceiver = std::function<void(const HistoryPage::Record& record)>;
    // Thread rows ten at a time: one batch request per group (a plain GET for a single thread).
    // `missing`, when given, also hears of each thread Gmail answered 404 for, after `receive`.
    QCoro::Task<void> summaries(QList<GmailPage::Item> items, std::optional<MailFolder> folder,
                                SummaryReceiver receive, MissingReceiver missing = {}) const;
    QCoro::Task<ConversationPage> listConversations(std::optional<MailFolder> folder, std::pair<QString, QString> filter,
                                                    std::optional<QString> pageToken, QSet<QString> excluding,
                                                    ConversationUpdate onUpdate) const;
    // Reads the history pages from `since`; returns the history id of the last page.
    QCoro::Task<QString> readHistory(QString since, QString fields, QueryItems filters, HistoryReceiver receive) const;
    QCoro::Task<std::pair<QSet<QString>, QString>> changedThreads(QString since, MailFolder folder,
                                                                  QSet<QString> known) const;
    // The query item that selects a folder in Gmail's thread list.
    static std::pair<QString, QString> listFilter(MailFolder folder);
    // The headers a folder's rows need ("none" is a search).
    static QStringList summaryHeaders(std::optional<MailFolder> folder);

    // No answer of Gmail is taken beyond this size (the largest: a 50 MB attachment in base64,
    // or a long thread with its bodies), so that a broken server or proxy cannot fill memory.
    static constexpr qint64 largestAnswerBytes = 128 * 1024 * 1024;
    static constexpr char basePath[] = "/gmail/v1/users/me";
    static constexpr char batchPath[] = "/batch";
    // A Retry-After is read up to a year; the pacer holds requests back for a shorter time.
    static constexpr double longestRetryDelay = 31536000.0;

private:
    QCoro::Task<std::pair<ConversationPage, QString>> freshListing(MailFolder folder, std::optional<QString> initialCursor,
                                                                   ConversationUpdate onUpdate) const;
    // The body bytes of a part of message `messageId`, from its data or its attachment id.
    QCoro::Task<std::optional<QByteArray>> partData(const GmailThread::Part* part, QString messageId) const;
    QCoro::Task<std::optional<QString>> bodyText(const GmailThread::Part* part, QString messageId) const;
    QCoro::Task<Letter> readLetter(const GmailThread::Message* message) const;

    QString token_;
    HttpSession* session_;
    GmailRequestPacer* pacer_;
    QUrl apiHost_;
    Cancellation cancellation_;
    GmailRequestPacer::WaitReport waitReport_;
};

}  // namespace veltrona
