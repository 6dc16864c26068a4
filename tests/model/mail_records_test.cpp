#include "model/MailRecords.h"

#include <gtest/gtest.h>

using namespace veltrona;

TEST(MailFolder, Membership)
{
    struct Case {
        QStringList labels;
        bool inbox, sent, archived;
    } cases[] = {
        {{}, false, false, true},
        {{"INBOX", "SENT"}, false, true, false},
        {{"SENT", "TRASH"}, false, false, false},
        {{"SENT", "SPAM"}, false, false, false},
        {{"INBOX", "UNREAD", "Label_12"}, true, false, false},
        {{"UNREAD", "Label_12", "IMPORTANT"}, false, false, true},
        {{"DRAFT"}, false, false, false},
        {{"inbox", "sent"}, false, false, true},
        {{"INBOX", "TRASH"}, true, false, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.labels.join(',').toStdString();
        EXPECT_EQ(includes(MailFolder::inbox, c.labels), c.inbox) << what;
        EXPECT_EQ(includes(MailFolder::sent, c.labels), c.sent) << what;
        EXPECT_EQ(includes(MailFolder::archived, c.labels), c.archived) << what;
    }
    EXPECT_EQ(archiveExclusions(), (QSet<QString>{"INBOX", "SENT", "DRAFT", "TRASH", "SPAM"}));
}

TEST(MailFolder, RawValues)
{
    for (MailFolder folder : {MailFolder::inbox, MailFolder::sent, MailFolder::archived})
        EXPECT_EQ(mailFolderFromRawValue(rawValue(folder)), folder);
    EXPECT_EQ(rawValue(MailFolder::archived), "archived");
    for (const char* other : {"Inbox", "INBOX", "archive", " sent", ""})
        EXPECT_FALSE(mailFolderFromRawValue(QString::fromLatin1(other))) << other;
    const QSet<MailFolder> keys{MailFolder::inbox, MailFolder::sent, MailFolder::inbox};
    EXPECT_EQ(keys.size(), 2);
}

TEST(Conversation, GoldenJSON)
{
    Conversation bare;
    bare.id = "t1";
    bare.subject = "Objet";
    bare.correspondent = "Alice";
    bare.snippet = "Bonjour…";
    bare.messageIDs = {};
    const QByteArray bareGolden =
        R"({"id":"t1","subject":"Objet","correspondent":"Alice","snippet":"Bonjour…","unread":false,"messageIDs":[]})";
    EXPECT_EQ(json::serialize(bare.toJson()), bareGolden);
    const Conversation bareBack = Conversation::fromJson(json::parse(bareGolden));
    EXPECT_FALSE(bareBack.date || bareBack.logoDomain || bareBack.isInInbox || bareBack.recipientContacts);

    Conversation full = bare;
    full.date = json::fromReferenceSeconds(725846400.25);
    full.unread = true;
    full.messageIDs = {"m1", "m2"};
    full.logoDomain = "entreprise.fr";
    full.isInInbox = false;
    full.recipientContacts = QList<RecipientContact>{{"bob@entreprise.fr", "Bob", full.date}};
    const QByteArray fullGolden =
        R"({"id":"t1","subject":"Objet","correspondent":"Alice","snippet":"Bonjour…","date":725846400.25,"unread":true,)"
        R"("messageIDs":["m1","m2"],"logoDomain":"entreprise.fr","isInInbox":false,)"
        R"("recipientContacts":[{"address":"bob@entreprise.fr","name":"Bob","date":725846400.25}]})";
    EXPECT_EQ(json::serialize(full.toJson()), fullGolden);
    const Conversation back = Conversation::fromJson(json::parse(fullGolden));
    EXPECT_EQ(back.date, full.date);
    EXPECT_EQ(back.messageIDs, full.messageIDs);
    EXPECT_EQ(back.isInInbox, std::optional<bool>(false));
    EXPECT_EQ(back.recipientContacts, full.recipientContacts);
    EXPECT_EQ(back.toJson(), full.toJson());

    full.recipientContacts = QList<RecipientContact>{};
    EXPECT_TRUE(json::serialize(full.toJson()).endsWith(R"("recipientContacts":[]})"));
}

TEST(Conversation, Reading)
{
    const auto read = [](const char* text) { return Conversation::fromJson(json::parse(text)); };
    const Conversation c = read(R"({"messageIDs":["m"],"unread":true,"snippet":"s","correspondent":"c","subject":"o","id":"t",)"
                                R"("logoDomain":null,"date":null,"isInInbox":null,"recipientContacts":null,"later":{"x":1}})");
    EXPECT_EQ(c.id, "t");
    EXPECT_TRUE(c.unread);
    EXPECT_FALSE(c.logoDomain || c.date || c.isInInbox || c.recipientContacts);

    for (const char* broken : {
             R"({"id":"t","subject":"o","correspondent":"c","snippet":"s","messageIDs":[]})",
             R"({"id":"t","subject":"o","correspondent":"c","snippet":"s","unread":0,"messageIDs":[]})",
             R"({"id":1,"subject":"o","correspondent":"c","snippet":"s","unread":true,"messageIDs":[]})",
             R"({"id":"t","subject":"o","correspondent":"c","snippet":"s","unread":true,"messageIDs":null})",
             R"({"id":"t","subject":"o","correspondent":"c","snippet":"s","unread":true,"messageIDs":[],"isInInbox":"yes"})",
             R"({"id":"t","subject":"o","correspondent":"c","snippet":"s","unread":true,"messageIDs":[],"date":"hier"})",
             R"({"id":"t","subject":"o","correspondent":"c","snippet":"s","unread":true,"messageIDs":[],"recipientContacts":[{}]})",
         })
        EXPECT_THROW(read(broken), DecodingError) << broken;
}

TEST(MailAttachment, SourcesAndError)
{
    const MailAttachment first{0, "a.pdf", MailAttachment::Inline{""}};
    const MailAttachment otherLetter{0, "b.png", MailAttachment::Gmail{"ANGjdJ8"}};
    EXPECT_EQ(first.id, otherLetter.id);
    EXPECT_NE(first, otherLetter);
    EXPECT_TRUE(std::holds_alternative<MailAttachment::Gmail>(otherLetter.source));

    EXPECT_EQ(MailAttachmentError::unavailable().description(), QString::fromUtf8("Le fichier est indisponible."));
    EXPECT_EQ(MailAttachmentError::unavailable(), MailAttachmentError::unavailable());
}
