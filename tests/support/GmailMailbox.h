#pragma once

#include "model/JsonCoding.h"
#include "support/GmailMime.h"
#include "support/TestServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrona::test {

// One message to put into a GmailMailbox, written in a few chained calls:
//
//     box.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").subject("Bonjour")
//                 .labels({"INBOX", "UNREAD"}).text("Salut !"));
//
// Without payload(), the body is built from text(), html(), inlineImage() and attach() the way
// mail programs do: text and HTML as multipart/alternative, inline images beside them in
// multipart/related, attachments around everything in multipart/mixed.
class Mail {
public:
    explicit Mail(QString id = {});

    Mail& thread(QString threadId);
    Mail& labels(QStringList labelIds);
    Mail& date(qint64 internalDateMs);
    Mail& date(const QDateTime& when);
    Mail& snippet(QString text);  // Gmail's preview text, instead of the one derived from the body

    Mail& from(const QString& value) { return header("From", value); }
    Mail& to(const QString& value) { return header("To", value); }
    Mail& cc(const QString& value) { return header("Cc", value); }
    Mail& bcc(const QString& value) { return header("Bcc", value); }
    Mail& replyTo(const QString& value) { return header("Reply-To", value); }
    Mail& subject(const QString& value) { return header("Subject", value); }
    Mail& messageId(const QString& value) { return header("Message-ID", value); }
    Mail& references(const QString& value) { return header("References", value); }
    Mail& inReplyTo(const QString& value) { return header("In-Reply-To", value); }
    // Adds a header line (a second line of the same name stays a second line).
    Mail& header(const QByteArray& name, const QString& value);
    // Leaves out the Message-ID header that every message otherwise gets.
    Mail& withoutMessageId();

    Mail& text(const QString& body);
    Mail& html(const QString& body);
    Mail& inlineImage(const QByteArray& contentId, const QByteArray& mimeType, const QByteArray& bytes,
                      const QString& filename = {});
    Mail& attach(const QString& filename, const QByteArray& mimeType, const QByteArray& bytes);
    // A body tree of one's own (odd media types, blank file names, other character sets...).
    Mail& payload(MimePart root);
    // The message source as received; its headers and MIME tree are read from it.
    Mail& raw(QByteArray source);

private:
    friend class GmailMailbox;
    QString id_, threadId_;
    QStringList labels_ = {"INBOX"};
    std::optional<qint64> date_;
    std::optional<QString> snippet_;
    MimeHeaders headers_;
    bool messageId_ = true;
    std::optional<QString> text_, html_;
    QList<MimePart> inline_, attachments_;
    std::optional<MimePart> payload_;
    std::optional<QByteArray> raw_;
};

// A scripted failure, answered instead of what the mailbox would say. It applies to a request on
// its own and to the same request inside a batch (then as that part's answer).
struct Fault {
    enum class Kind {
        Status,         // an HTTP status with Google's error body (and its reason)
        Body,           // a status with a body of one's own
        Rewrite,        // the real answer, its JSON changed by a function first
        Truncated,      // the real answer cut in half (alone: the connection closes early)
        Drop,           // the connection closes without an answer (not inside a batch)
        Cut,            // the real answer (the request is carried out), the connection reset after
                        // `cutAfter` bytes of it, 0 for none (not inside a batch)
        Stall,          // the real answer, held back for `delay` (not inside a batch)
        BatchParts,     // a batch answer with `partsDelta` parts more (or fewer)
        BatchType,      // a batch answer whose Content-Type is `contentType`
    };
    Kind kind = Kind::Status;
    int status = 500;
    QString reason;                     // Status: the error reason ("" for none)
    std::optional<QByteArray> retryAfter;
    QByteArray body;
    QByteArray contentType = "application/json; charset=UTF-8";
    std::function<void(json::Json&)> rewrite;
    int partsDelta = 0;
    qsizetype cutAfter = 0;
    std::chrono::milliseconds delay{0};

    static Fault httpStatus(int status, QString reason = {});
    static Fault unauthorized() { return httpStatus(401, "authError"); }
    // 403 with a reason: lower-camel reasons go under "errors", upper-case ones under "details".
    static Fault forbidden(QString reason) { return httpStatus(403, std::move(reason)); }
    static Fault rateLimit(std::optional<QByteArray> retryAfter = std::nullopt);
    static Fault serverError(int status = 503) { return httpStatus(status, "backendError"); }
    static Fault withBody(int status, QByteArray body, QByteArray contentType = "application/json; charset=UTF-8");
    static Fault notJson() { return withBody(200, "<!DOCTYPE html><html><body>Erreur</body></html>", "text/html"); }
    static Fault rewritten(std::function<void(json::Json&)> change);
    static Fault truncated();
    static Fault dropConnection();
    static Fault cut(qsizetype afterBytes);
    static Fault stall(std::chrono::milliseconds delay);
    static Fault batchParts(int delta);
    static Fault batchContentType(QByteArray contentType);
};

// One request the mailbox answered, batch parts included.
struct ServedRequest {
    QByteArray method;
    QString route;  // the path after the users/me base, decoded ("threads/t1"), or "batch"
    QList<std::pair<QString, QString>> query;
    QByteArray body;
    bool inBatch = false;
    int status = 0;

    std::optional<QString> queryValue(const QString& name) const;
    QStringList queryValues(const QString& name) const;
};

// An in-memory Gmail account served over the loopback TestServer: threads of messages with labels
// and internal dates, the history feed with increasing ids, paged thread lists and searches,
// message formats full / metadata / minimal / raw, attachments by id, label changes, sending, the
// multipart batch endpoint, partial responses ("fields") and bearer-token checks. Everything it
// changes, through the API or through the builder calls, is recorded in the history feed as Gmail
// records it.
class GmailMailbox {
public:
    explicit GmailMailbox(QString address = QStringLiteral("moi@exemple.fr"), QString token = QStringLiteral("test-token"));
    ~GmailMailbox();
    GmailMailbox(const GmailMailbox&) = delete;
    GmailMailbox& operator=(const GmailMailbox&) = delete;

    // Answers every request of `server` that has no queued answer. The mailbox must outlive it.
    void serve(TestServer& server);

    QString address() const;
    QString token() const;
    // Requests carrying another bearer token are answered 401 (an expired session).
    void setToken(QString token);
    // Refuses label changes and sending with 403 insufficientPermissions, like a token without
    // those scopes.
    void setScopes(bool modify, bool send);
    void addUserLabel(const QString& labelId);

    // --- content; every change is recorded in the history feed ---
    QString add(Mail mail);                       // returns the message id
    void addLabels(const QString& messageId, const QStringList& labels);
    void removeLabels(const QString& messageId, const QStringList& labels);
    void modifyThread(const QString& threadId, const QStringList& add, const QStringList& remove);
    void deleteMessage(const QString& messageId);  // for good, as opposed to the trash label
    // A history record that names the message without saying what changed.
    void touch(const QString& messageId);

    // --- the history feed and page tokens ---
    QString historyId() const;  // the current history id, as Gmail writes it
    // Forgets the history up to now: every earlier cursor is answered 404.
    void expireHistory();
    // Every page token handed out so far is refused with 400 from now on.
    void expirePageTokens();
    // The last page of a list points back to its second page instead of ending.
    void setPageTokensLoop(bool loop);

    // --- scripted faults ---
    // The next `times` requests whose route matches `pattern` ("threads/t1", "threads/*", "batch",
    // "history"; "*" matches any text) get `fault` instead of their answer; times < 0: all.
    void fail(const QString& pattern, Fault fault, int times = 1);
    void clearFaults();

    // --- inspection ---
    QStringList threadIds() const;                     // newest first
    QStringList messageIds(const QString& threadId) const;
    QStringList labels(const QString& messageId) const;
    std::optional<QString> threadOf(const QString& messageId) const;
    QByteArray rawSource(const QString& messageId) const;
    QList<ServedRequest> served() const;
    QList<ServedRequest> served(const QString& routePattern) const;
    void clearServed();

    // The answer to one request (what serve() installs).
    std::optional<ScriptedResponse> handle(const RecordedRequest& request);

    struct State;

private:
    std::unique_ptr<State> d;
};

}  // namespace veltrona::test
