#pragma once

#include "store/Drafts.h"
#include "support/Async.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// What the drafts tests share: compositions, typed fields, and a store on a temporary folder.
namespace veltrona::test {

inline MailEnvelope envelope()
{
    MailEnvelope value;
    value.subject = "Réunion de lundi";
    value.messageID = "<m1@exemple.fr>";
    value.references = {"<m0@exemple.fr>", "<m1@exemple.fr>"};
    value.replyAddresses = {"ana@exemple.fr", "bo@exemple.fr"};
    value.toAddresses = QStringList{"moi@exemple.fr"};
    return value;
}

inline MailComposition newMessage()
{
    return MailComposition{};
}

inline MailComposition answering(MailAction action)
{
    MailComposition composition;
    Letter letter;
    letter.id = "18c0a";
    letter.sender = "Ana <ana@exemple.fr>";
    letter.text = "Bonjour";
    letter.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0), QTimeZone::utc());
    letter.previewOnly = true;
    letter.sentTo = "moi@exemple.fr";
    letter.envelope = envelope();
    composition.thread = MailComposition::Thread{"t42", action, letter, envelope()};
    return composition;
}

inline DraftFields typed(const QString& note)
{
    DraftFields fields;
    fields.recipients = "ana@exemple.fr";
    fields.subject = "Bonjour";
    fields.note = note;
    return fields;
}

inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A store on a temporary folder, with its folder read before the test goes on.
struct Fixture {
    QTemporaryDir dir;
    QString root() const { return dir.path() + "/Drafts"; }

    std::unique_ptr<DraftStore> open(const QString& account = "demo", std::chrono::milliseconds delay = std::chrono::hours(1))
    {
        auto store = std::make_unique<DraftStore>(account, root(), delay);
        EXPECT_TRUE(test::spinUntil([&] { return store->loaded(); }));
        return store;
    }
    QString file(const QUuid& id, const QString& account = "demo") const
    {
        return root() + "/" + account + "/" + DraftStore::fileName(id);
    }
};

inline bool settle(DraftStore& store)
{
    return test::spinUntil([&] { return !store.busy(); });
}

// The store's delayed writes still waiting.
inline int runningWaits(const DraftStore& store)
{
    return static_cast<int>(store.waitingWrites());
}

}  // namespace veltrona::test
