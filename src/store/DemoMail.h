#pragma once

// The built-in mailbox shown when nobody is signed in: five inbox conversations, one archived,
// one sent, their letters (one with a text attachment) and an address book. Everything is built
// once, on first use, and dated back from that moment.

#include "model/MailRecords.h"
#include "store/RecipientSuggestions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrona {

class DemoMail {
public:
    DemoMail() = delete;

    // Builds everything on the pool: a store made soon after takes it from there, or waits for
    // the rest of the build.
    static void readAhead();

    // The demo owner: the address received letters are sent to, also the own address of reply-all.
    static const QString& ownerName();
    static const QString& ownerAddress();

    static const QList<Conversation>& conversations();          // the inbox, newest first
    static const QList<Conversation>& archivedConversations();
    static const QList<Conversation>& sentConversations();

    // Conversation id -> its letters, oldest first.
    static const QHash<QString, QList<Letter>>& letters();

    // The senders of the received letters; built afresh on every call.
    static RecipientDirectory recipientDirectory();

    // Whether one letter of the conversation holds every term (ignoring case and accents) in its
    // sender, recipient line, subject, text or reply addresses. A conversation without demo
    // letters never matches.
    static bool matches(const QString& conversationID, const QStringList& terms);
};

}  // namespace veltrona
