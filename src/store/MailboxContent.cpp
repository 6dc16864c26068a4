// Message content between the window and Gmail: sending, the letters of a conversation and the
// bytes of one attachment. In the demo the letters come from the demo mailbox.
#include "store/Mailbox.h"

#include "gmail/GmailThread.h"
#include "model/MailAddress.h"
#include "model/MailSendError.h"
#include "platform/Concurrent.h"
#include "store/DemoMail.h"

#include <QDateTime>

namespace veltrona {

// Sends through gmail() and tidies up only after that succeeds: the draft goes and the To
// addresses are recorded for suggestions. A failed send leaves the draft where it is and reaches
// the caller as the exception it was. The parameters are taken by value because the coroutine
// outlives the call that started it.
QCoro::Task<SentMail> Mailbox::send(MailComposition composition, QString recipients, QString cc, QString bcc,
                                    std::optional<QString> subject, QString note,
                                    QList<OutgoingAttachment> attachments)
{
    // Refused before any request is made, so the draft and the recipients book stay untouched.
    if (!connected() || !canSend() || connecting())
        throw MailSendError::permission();
    // The account may change while the send is under way. The key taken here tells afterwards
    // whether the account signed in is still the one that sent.
    const std::optional<QString> key = auth_->cacheKey();
    const std::shared_ptr<DraftStore> drafts = drafts_;
    // A copy of the token, so that it can still be asked after the co_await when the store itself
    // may be gone.
    const Cancellation alive = lifetime_;

    // The failure is kept instead of being handled in the catch block, so that the lifetime check
    // comes first and no member is touched on a destroyed store.
    std::exception_ptr failure;
    std::optional<SentMail> sent;
    try {
        std::function<QCoro::Task<SentMail>(GmailClient)> operation =
            [composition, recipients, cc, bcc, subject, note, attachments](GmailClient client) {
                return client.send(composition, recipients, cc, bcc, subject, note, attachments);
            };
        sent = co_await gmail(std::move(operation));
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing more of a store that went meanwhile: the caller gets the cancellation.
    alive.check();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const MailSendError& error) {
            // Only a refusal that concerns the account still signed in turns sending off. If
            // another account took its place during the send, its own right to send stays as it
            // is.
            if (error.kind() == MailSendError::Kind::permission && auth_->cacheKey() == key)
                setCanSend(false);
        } catch (...) {
        }
        // Callers see the original failure of any type; the inner catch blocks only look at it.
        std::rethrow_exception(failure);
    }

    // The draft belongs to the store that held it when sending began, whoever is signed in now.
    drafts->remove(composition.id);
    // Recipients go into the book of the account that sent. With no key, or with another account
    // signed in by now, nothing is recorded.
    if (key && auth_->cacheKey() == key) {
        try {
            const QStringList addresses = MailAddress::recipients(recipients);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QList<RecipientContact> contacts;
            // Only the To field is recorded, not Cc or Bcc. The name stays empty, since only the
            // address is taken from the parsed text, and all contacts of one message share the
            // same date.
            for (const auto& address : addresses)
                contacts.push_back(RecipientContact{address, std::nullopt, now});
            recordRecipients(contacts, *key);
        } catch (const MailSendError&) {
            // Unparsable To text: the message went out; nothing to record.
        }
    }
    // Without a failure the assignment in the try block was reached, so the optional holds a value
    // here.
    co_return *sent;
}

// One running fetch shared by everybody who asks for the same conversation. Callers and
// runLetterFetch() hold it by shared_ptr, so it outlives its entry in letterFetches_ until the
// last of them has read it.
struct Mailbox::LetterFetch {
    Cancellation requests;  // the fetch's own requests, cancelled once nobody waits for them
    Cancellation ended;     // cancelled when the fetch has ended: the signal its callers wait for
    // Callers now waiting in letters(). When it drops to 0 before the end, the requests are
    // cancelled.
    int callers = 0;
    // Set on success, while failure is set otherwise; both are to be read only once ended is
    // cancelled.
    std::optional<QList<Letter>> letters;
    std::exception_ptr failure;
};

// Joins the fetch already running for the conversation or starts one, then waits until it ends or
// this caller's own token is cancelled. One caller leaving does not disturb the others.
QCoro::Task<QList<Letter>> Mailbox::letters(QString conversationID, Cancellation cancellation)
{
    if (!connected()) {
        // An unknown id gives an empty list here, not an error.
        QList<Letter> demo = DemoMail::letters().value(conversationID);
        co_return demo;
    }
    // A caller cancelled beforehand must neither start a fetch nor be counted in one.
    cancellation.check();
    const Cancellation alive = lifetime_;
    std::shared_ptr<LetterFetch> fetch = letterFetches_.value(conversationID);
    if (!fetch) {
        fetch = std::make_shared<LetterFetch>();
        // Entered before the fetch starts: a QCoro task runs at once up to its first suspension,
        // and a fetch that ended in that stretch could not remove an entry made later.
        letterFetches_.insert(conversationID, fetch);
        detach(runLetterFetch(conversationID, fetch));
    }
    ++fetch->callers;
    {
        // Wakes on whichever comes first, the caller's cancellation or the end of the fetch. The
        // linked token lives only in this block.
        const LinkedCancellation wake{cancellation, fetch->ended};
        co_await untilCancelled(wake.token());
    }
    --fetch->callers;
    // The end of the fetch is asked first, so a caller cancelled at the same moment still gets the
    // outcome.
    if (!fetch->ended.isCancelled()) {
        // The caller left first. The last one to leave ends the fetch, and whoever asks for the
        // conversation next starts a fetch of their own.
        if (fetch->callers == 0) {
            fetch->requests.cancel();
            // The entry is removed only if it is still this fetch: a newer one for the same
            // conversation must stay. The lifetime is asked first because letterFetches_ belongs
            // to the store.
            if (!alive.isCancelled() && letterFetches_.value(conversationID) == fetch)
                letterFetches_.remove(conversationID);
        }
        throw CancellationError();
    }
    if (fetch->failure)
        std::rethrow_exception(fetch->failure);
    // Copied, not moved, because other callers of the same fetch read the same list.
    QList<Letter> result = *fetch->letters;
    co_return result;
}

// Does the work behind letters() and never throws to whoever detached it: the outcome, good or
// bad, is left in the fetch.
QCoro::Task<void> Mailbox::runLetterFetch(QString conversationID, std::shared_ptr<LetterFetch> fetch)
{
    const Cancellation alive = lifetime_;
    try {
        std::function<QCoro::Task<QList<Letter>>(GmailClient)> operation = [conversationID](GmailClient client) {
            return client.letters(conversationID);
        };
        // Runs under the fetch's own token, not that of the caller who happened to start it, who
        // may leave while others still wait.
        fetch->letters =
            co_await gmail(std::move(operation), fetch->requests, reportWait(QStringLiteral("letters:") + conversationID));
    } catch (...) {
        fetch->failure = std::current_exception();
    }
    // Taken out before the waiting callers are woken, so that one who asks again after a failure
    // starts a new fetch instead of joining the finished one.
    if (!alive.isCancelled() && letterFetches_.value(conversationID) == fetch)
        letterFetches_.remove(conversationID);
    // Must come last and on every outcome: the callers read letters or failure as soon as this
    // fires, and without it they would go on waiting.
    fetch->ended.cancel();
}

namespace {

QString attachmentWaitKey(const QString& messageID, const QString& attachmentID)
{
    // The two-argument arg() fills both places in one pass, so a percent sign in the first id is
    // not taken for a placeholder.
    return QStringLiteral("attachment:%1/%2").arg(messageID, attachmentID);
}

}  // namespace

// Bytes that came inside the message are decoded locally, connected or not; others are asked of
// Gmail by message and attachment id.
QCoro::Task<QByteArray> Mailbox::attachmentData(MailAttachment attachment, QString messageID,
                                                Cancellation cancellation)
{
    if (const auto* source = std::get_if<MailAttachment::Inline>(&attachment.source)) {
        // The closure owns its copy of the data, since it runs on a pool thread and must not reach
        // into the coroutine's attachment.
        auto decode = [data = source->data] { return decodeBase64Url(data); };
        std::optional<QByteArray> bytes = co_await runInPool(std::move(decode));
        // An empty optional means the text could not be decoded, which is told as an unavailable
        // attachment. A decoded attachment of zero bytes still passes.
        if (!bytes)
            throw MailAttachmentError::unavailable();
        QByteArray result = std::move(*bytes);
        co_return result;
    }
    if (!connected())
        throw MailAttachmentError::unavailable();
    const QString attachmentID = std::get<MailAttachment::Gmail>(attachment.source).attachmentID;
    std::function<QCoro::Task<QByteArray>(GmailClient)> operation = [messageID, attachmentID](GmailClient client) {
        return client.attachmentData(messageID, attachmentID);
    };
    QByteArray result =
        co_await gmail(std::move(operation), cancellation, reportWait(attachmentWaitKey(messageID, attachmentID)));
    co_return result;
}

// ---------------------------------------------------------------------------------------------
// Waits in the request pacer

GmailRequestPacer::WaitReport Mailbox::reportWait(QString key)
{
    // Holds the store weakly, as the pacer may report after the store has gone. A wait is stored
    // under the key and an empty report removes it; waitsChanged goes out only when the table
    // really changed, so repeated reports cost the views nothing.
    return [store = QPointer<Mailbox>(this), key = std::move(key)](std::optional<PacerWait> wait) {
        if (!store)
            return;
        if (wait) {
            if (store->waits_.value(key) == *wait)
                return;
            store->waits_.insert(key, *wait);
        } else if (!store->waits_.remove(key)) {
            return;
        }
        Q_EMIT store->waitsChanged();
    };
}

QString Mailbox::folderWaitKey(MailFolder folder)
{
    return QStringLiteral("folder:%1").arg(static_cast<int>(folder));
}

QString Mailbox::searchWaitKey(const SearchResults* search)
{
    // The object lives as long as its page task, which removes the wait as it ends.
    return QStringLiteral("search:%1").arg(reinterpret_cast<quintptr>(search));
}

std::optional<PacerWait> Mailbox::letterWait(const QString& conversationID) const
{
    // The key must be built just as runLetterFetch() builds it, or the wait is never found.
    const auto found = waits_.constFind(QStringLiteral("letters:") + conversationID);
    return found == waits_.cend() ? std::nullopt : std::optional<PacerWait>(*found);
}

std::optional<PacerWait> Mailbox::attachmentWait(const QString& messageID, const MailAttachment& attachment) const
{
    const auto* source = std::get_if<MailAttachment::Gmail>(&attachment.source);
    // Inline attachments make no request, so there is nothing to wait for.
    if (!source)
        return std::nullopt;
    const auto found = waits_.constFind(attachmentWaitKey(messageID, source->attachmentID));
    return found == waits_.cend() ? std::nullopt : std::optional<PacerWait>(*found);
}

std::optional<PacerWait> Mailbox::listWait() const
{
    // A search covers the folder, so its wait is the one that counts while it is shown, even if
    // the folder behind it is held back too.
    const QString key = searchResults_ ? searchWaitKey(searchResults_.get()) : folderWaitKey(folder());
    const auto found = waits_.constFind(key);
    return found == waits_.cend() ? std::nullopt : std::optional<PacerWait>(*found);
}

namespace {

// Whole seconds, rounded up, and never 0 while something is left.
qint64 secondsLeft(std::chrono::steady_clock::time_point until, std::chrono::steady_clock::time_point now)
{
    using namespace std::chrono;
    // Adding 999 before dividing rounds up: 2001 ms gives 3000 / 1000 = 3, while 2000 ms gives 2.
    // A time already past, or less than a millisecond away, would give 0 and is lifted to 1.
    return std::max<qint64>(1, (duration_cast<milliseconds>(until - now).count() + 999) / 1000);
}

}  // namespace

std::optional<QString> Mailbox::waitNotice(const std::optional<PacerWait>& wait,
                                           std::chrono::steady_clock::time_point now)
{
    // Waits are told only once they have lasted waitNoticeDelay, so that short ones do not flash a
    // notice.
    if (!wait || now - wait->since < waitNoticeDelay)
        return std::nullopt;
    return QStringLiteral("Gmail limite le nombre de requêtes : encore %1 s").arg(secondsLeft(wait->until, now));
}

std::optional<std::chrono::steady_clock::time_point> Mailbox::heldBackUntil(std::exception_ptr failure)
{
    if (!failure)
        return std::nullopt;
    try {
        // Rethrowing is the way to see the type inside an exception_ptr. Failures other than a
        // rate limit end in the empty result below.
        std::rethrow_exception(failure);
    } catch (const GmailError& error) {
        if (error.kind() == GmailError::Kind::RateLimited)
            return error.heldUntil();
    } catch (...) {
    }
    return std::nullopt;
}

QString Mailbox::heldBackNotice(const QString& description, std::chrono::steady_clock::time_point until,
                                std::chrono::steady_clock::time_point now)
{
    if (now >= until)
        return description;
    // The sentence keeps its words; the time left follows it as the pacer's own waits say it.
    QString sentence = description;
    // The full stop goes so that the time can follow: "Trop de requêtes." with 5 s left becomes
    // "Trop de requêtes : encore 5 s".
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    return QStringLiteral("%1 : encore %2 s").arg(sentence).arg(secondsLeft(until, now));
}

QString Mailbox::retryLabel(std::optional<std::chrono::steady_clock::time_point> until,
                            std::chrono::steady_clock::time_point now)
{
    // Without a time, or once it is reached, the label is the plain one; before that it counts
    // down.
    if (!until || now >= *until)
        return QStringLiteral("Réessayer");
    return QStringLiteral("Réessayer dans %1 s").arg(secondsLeft(*until, now));
}

}  // namespace veltrona
