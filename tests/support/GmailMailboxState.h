#pragma once

// The inside of the loopback Gmail mailbox, shared by the files that make it up: what it stores,
// the answers it gives, and the state behind GmailMailbox. Only those files include it.

#include "support/GmailFields.h"
#include "support/GmailMailbox.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <chrono>
#include <map>
#include <optional>

namespace veltrona::test {

namespace gmailbox {

using Json = json::Json;
using QueryList = QList<std::pair<QString, QString>>;

struct StoredMessage {
    QString id, threadId;
    QStringList labels;
    qint64 internalDate = 0;
    QString snippet;
    MimeHeaders headers;  // the message's header lines (the root part's headers)
    MimePart root;
    QByteArray raw;
    quint64 historyId = 0;
    QHash<QString, QByteArray> attachments;  // attachment id -> bytes

    std::optional<QByteArray> header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return std::nullopt;
    }
};

struct HistoryEvent {
    QString messageId, threadId;
    QStringList messageLabels;  // the message's labels after the change
    QStringList changed;        // labels added or removed
};

struct HistoryRecord {
    enum class Type { Added, Deleted, LabelsAdded, LabelsRemoved, Plain };
    quint64 id = 0;
    Type type = Type::Plain;
    QList<HistoryEvent> events;
};

struct PageKey {
    QString key;
    int offset = 0;
    int generation = 0;
};

struct FaultRule {
    QRegularExpression pattern;
    Fault fault;
    int remaining = 1;
};

struct Answer {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    bool truncate = false;
    bool drop = false;
    std::optional<qsizetype> cutAfter;  // reset after so many bytes
    std::chrono::milliseconds delay{0};
};

enum class Format { Full, Metadata, Minimal, Raw };

// Google's JSON error body. Lower-camel reasons are the classic "errors" list; upper-case ones
// belong to the newer "details" (ErrorInfo) form.
Answer errorAnswer(int status, const QString& message, const QString& reason = {});

// The text a person would read: the plain body, or the HTML body without its tags.
QString readableText(const MimePart& root);

// Gmail's preview: the first 200 characters of the readable text, blanks collapsed, with HTML's
// special characters written as entities.
QString snippetOf(const MimePart& root);

QString attachmentIdFor(const QString& messageId, const QString& partId);

bool servedSeparately(const MimePart& part);

}  // namespace gmailbox

using namespace gmailbox;

struct GmailMailbox::State {
    mutable QMutex mutex;
    QString address;
    QString token;
    bool modifyScope = true;
    bool sendScope = true;
    QSet<QString> userLabels;

    std::map<QString, StoredMessage> messages;
    std::map<QString, QStringList> threads;  // thread id -> message ids, oldest first
    QList<HistoryRecord> history;
    quint64 currentHistory = 100000;
    quint64 oldestCursor = 0;

    int tokenGeneration = 0;
    bool loopTokens = false;
    QHash<QString, PageKey> tokens;
    QHash<QString, QString> tokenTexts;  // key|offset|generation -> token
    quint64 tokenCounter = 0;

    QList<FaultRule> faults;
    QList<ServedRequest> served;
    quint64 idCounter = 0;
    qint64 lastDate = 1700000000000;

    // ---- content ----

    QString newId();
    quint64 nextHistory() { return ++currentHistory; }

    void record(HistoryRecord::Type type, QList<HistoryEvent> events);
    HistoryEvent eventFor(const StoredMessage& message, QStringList changed = {}) const;
    void insert(StoredMessage message);

    // Adds and removes labels on the messages; one history record per kind of change.
    void changeLabels(const QStringList& ids, const QStringList& add, const QStringList& remove);

    bool validLabel(const QString& label) const;
    qint64 latestDate(const QStringList& thread) const;
    QStringList threadsNewestFirst() const;

    // ---- page tokens ----

    QString tokenFor(const QString& key, int offset);

    // The offset a token stands for; nothing when it is unknown, stale or for another list.
    std::optional<int> offsetOf(const QString& token, const QString& key) const;

    std::optional<QString> nextToken(const QString& key, int offset, int pageSize, int total);

    // ---- JSON forms ----

    Json partJson(const StoredMessage& message, const MimePart& part, const QString& partId, const MimeHeaders& headers) const;
    Json messageJson(const StoredMessage& message, Format format, const QStringList& metadataHeaders) const;
    quint64 threadHistory(const QStringList& ids) const;

    // ---- routes ----

    static std::optional<QString> value(const QueryList& query, const QString& name);
    static QStringList values(const QueryList& query, const QString& name);
    static std::optional<Answer> selectFields(const Json& answer, fields::Resource resource, const QueryList& query,
                                              Answer& out);
    Answer withFields(const Json& answer, fields::Resource resource, const QueryList& query) const;
    static std::optional<int> pageSize(const QueryList& query, int standard);
    static std::optional<Format> formatOf(const QueryList& query);
    Answer profile(const QueryList& query) const;
    Answer listThreads(const QueryList& query);
    Answer getThread(const QString& id, const QueryList& query) const;
    Answer getMessage(const QString& id, const QueryList& query) const;
    Answer getAttachment(const QString& messageId, const QString& attachmentId, const QueryList& query) const;
    Answer listHistory(const QueryList& query);
    Answer modify(const QString& threadId, const QByteArray& body, const QueryList& query);
    Answer send(const QByteArray& body, const QueryList& query);
    static Answer scopeRefusal();
    Answer route(const QByteArray& method, const QStringList& segments, const QueryList& query, const QByteArray& body);

    // ---- faults ----

    std::optional<Fault> takeFault(const QString& routeText, bool batchRoute);
    static Answer faultAnswer(const Fault& fault);

    // One request under the users/me base, on its own or inside a batch.
    Answer dispatch(const QByteArray& method, const QStringList& segments, const QueryList& query,
                    const QByteArray& body, bool inBatch);

    bool authorised(const RecordedRequest& request) const;
    static QStringList segmentsOf(const QByteArray& rawPath, bool& underBase);
    Answer batch(const RecordedRequest& request);

    // The faults that spoil only the sending of an answer already made.
    static void sendBadly(Answer& answer, const Fault& fault);

    Answer handle(const RecordedRequest& request);

    // ---- the builder ----

    StoredMessage build(Mail mail);
};

}  // namespace veltrona::test
