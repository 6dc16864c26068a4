#pragma once

#include "model/JsonCoding.h"
#include "model/MailRecords.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltrona {

// The rows of one page of a folder or of a search, and Gmail's token for the page after it.
struct ConversationPage {
    QList<Conversation> conversations;
    std::optional<QString> nextPageToken;
    // Threads the list named whose rows Gmail then answered 404 for: usually deleted in between,
    // but a broken server or proxy says the same, so the caller may ask for them again.
    QStringList unreadable;
};

// Told about each row while a listing or a synchronisation runs, on the thread that started it:
// a thread id with its row, or with none when the thread left the list.
using ConversationUpdate = std::function<void(const QString& threadId, const std::optional<Conversation>& row)>;

// Gmail's thread list answer.
struct GmailPage {
    struct Item {
        QString id;
        std::optional<QString> snippet;  // the thread's preview from the list
    };
    QList<Item> threads;  // an absent list reads as empty
    std::optional<QString> nextPageToken;

    // What a page asks for, and all that is read of an answer that holds more.
    static constexpr qsizetype pageSize = 50;
    // Fifty threads with their snippets take a few kilobytes: far larger is no list of ours.
    static constexpr qint64 largestAnswerBytes = 1024 * 1024;
    static GmailPage decode(const QByteArray& body);
};

// The account's profile: its address and the current history id.
struct MailboxProfile {
    QString historyId;
    QString emailAddress;

    static MailboxProfile decode(const QByteArray& body);
};

// One page of Gmail's history feed.
struct HistoryPage {
    struct Record {
        struct Message {
            std::optional<QString> id;
            std::optional<QString> threadId;
            std::optional<QStringList> labelIds;
        };
        struct Event {
            Message message;
            std::optional<QStringList> labelIds;  // the labels added or removed
        };
        // Absent and empty lists differ: a record with none of the four event lists names its
        // threads only through `messages`.
        std::optional<QList<Message>> messages;
        std::optional<QList<Event>> messagesAdded;
        std::optional<QList<Event>> messagesDeleted;
        std::optional<QList<Event>> labelsAdded;
        std::optional<QList<Event>> labelsRemoved;

        // The threads whose rows in `folder` this record may have changed; `known` holds the ids
        // of the rows the caller shows.
        QSet<QString> changedThreads(MailFolder folder, const QSet<QString>& known) const;
    };
    std::optional<QList<Record>> history;
    std::optional<QString> nextPageToken;
    QString historyId;

    // What a page asks for, and all that is read of an answer that holds more.
    static constexpr qsizetype pageSize = 500;
    static constexpr qint64 largestAnswerBytes = 16 * 1024 * 1024;
    static HistoryPage decode(const QByteArray& body);
};

// What a new-mail notification shows of one message.
struct IncomingMail {
    QString id;
    QString sender;
    QString subject;
};

// Messages added to the inbox since a history cursor, and the cursor to continue from.
struct InboxArrivals {
    QStringList ids;
    QString cursor;
};

}  // namespace veltrona
