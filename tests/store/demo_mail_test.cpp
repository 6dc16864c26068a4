/*
 * Pins down the content of the built-in demo mailbox: its conversation lists, letters, attachment,
 * address book and search. Dates there are relative, so the tests derive one anchor moment from
 * the first inbox conversation and compare ages in seconds with it, not with the clock. The same
 * conversations are looked at from several sides, so one edit to the demo text can touch several
 * tests.
 */
#include "store/DemoMail.h"

#include <QByteArray>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

QStringList ids(const QList<Conversation>& conversations)
{
    QStringList result;
    for (const Conversation& c : conversations)
        result.push_back(c.id);
    return result;
}

// The moment every demo date is counted back from.
QDateTime anchor()
{
    // The first inbox conversation is taken to be one hour old, so adding 3600 seconds gives the
    // anchor. If that age changes in the demo data, the other expected ages shift with it. The
    // list must not be empty, and its first row needs a date.
    return DemoMail::conversations().first().date->addSecs(3600);
}

const QString firstCorrespondent = QStringLiteral("Léa Moreau");
const QString firstAddress = QStringLiteral("lea@example.com");

}  // namespace

TEST(DemoMail, InboxInOrderWithFixedAges)
{
    // The distance is taken with abs() below because the anchor can fall on either side of this
    // reading: an earlier test in the same process may have fixed it already.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<Conversation>& inbox = DemoMail::conversations();
    ASSERT_EQ(ids(inbox), QStringList({"demo-1", "demo-2", "demo-3", "demo-4", "demo-5"}));
    // The anchor is the first use, so it lies close to now (generous bound).
    EXPECT_LE(std::abs(anchor().secsTo(before)), 600);

    // One hour, 5 h 20 min, 25 h 40 min, then a little over two and three days. The first holds
    // through anchor() itself; the others are measured against it.
    const qint64 ages[] = {3600, 19200, 92400, 182000, 278000};
    const bool unread[] = {true, true, false, false, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(inbox[i].date) << i;
        // An undated row has failed just above; skipping it here avoids reading an empty optional
        // and lets the other rows be checked.
        if (inbox[i].date) {
            EXPECT_EQ(inbox[i].date->secsTo(anchor()), ages[i]) << i;
        }
        EXPECT_EQ(inbox[i].unread, unread[i]) << i;
        EXPECT_TRUE(inbox[i].messageIDs.isEmpty());
        EXPECT_FALSE(inbox[i].logoDomain || inbox[i].isInInbox || inbox[i].recipientContacts);
    }
    // The anchor never moves once fixed.
    EXPECT_EQ(DemoMail::conversations().first().date, inbox.first().date);

    EXPECT_EQ(inbox[0].subject, "Une table pour samedi");
    EXPECT_EQ(inbox[0].correspondent, firstCorrespondent);
    EXPECT_EQ(inbox[0].snippet, "On a une table pour quatre samedi à 19 h 30, près de la fenêtre.");
    EXPECT_EQ(inbox[2].subject, "Le programme de décembre");
    EXPECT_EQ(inbox[2].correspondent, "Cinéma du quartier");
    EXPECT_EQ(inbox[2].snippet, "Les séances du dimanche matin reprennent en décembre. Le programme complet sera "
                                "disponible à l’accueil à partir de jeudi.");
    EXPECT_EQ(inbox[4].subject, "Visite de l’atelier");
}

TEST(DemoMail, ArchivedAndSentLists)
{
    const QList<Conversation>& archived = DemoMail::archivedConversations();
    ASSERT_EQ(ids(archived), QStringList({"demo-6"}));
    EXPECT_EQ(archived[0].subject, "Le livre est arrivé");
    EXPECT_EQ(archived[0].correspondent, "Librairie du passage");
    EXPECT_EQ(archived[0].snippet, "Le livre que tu as réservé t’attend à la librairie.");
    EXPECT_EQ(archived[0].date->secsTo(anchor()), 5 * 24 * 3600);
    EXPECT_FALSE(archived[0].unread);

    const QList<Conversation>& sent = DemoMail::sentConversations();
    // The sent list reuses the id demo-1 of the inbox row but describes the owner's request: dated
    // 7200 seconds back, an hour before the answer, with the recipient's address as correspondent
    // instead of a name.
    ASSERT_EQ(ids(sent), QStringList({"demo-1"}));
    EXPECT_EQ(sent[0].subject, "Une table pour samedi");
    EXPECT_EQ(sent[0].correspondent, firstAddress);
    EXPECT_EQ(sent[0].snippet, "Salut Léa, tu as réussi à réserver pour samedi ?");
    EXPECT_EQ(sent[0].date->secsTo(anchor()), 7200);
    EXPECT_FALSE(sent[0].unread);
}

TEST(DemoMail, LettersOfEachConversation)
{
    const auto& letters = DemoMail::letters();
    // The keys are the conversation ids demo-1 to demo-6; demo-earlier is the id of a letter
    // inside demo-1, so it is not a key.
    EXPECT_EQ(letters.size(), 6);
    EXPECT_FALSE(letters.contains("demo-7"));
    EXPECT_FALSE(letters.contains("demo-earlier"));

    const QList<Letter>& first = letters["demo-1"];
    ASSERT_EQ(first.size(), 2);
    const Letter& request = first[0];
    EXPECT_EQ(request.id, "demo-earlier");
    EXPECT_EQ(request.sender, DemoMail::ownerName());
    EXPECT_EQ(request.date->secsTo(anchor()), 7200);
    EXPECT_EQ(request.sentTo, firstAddress);
    ASSERT_TRUE(request.envelope);
    EXPECT_EQ(request.envelope->subject, "Une table pour samedi");
    EXPECT_EQ(request.envelope->replyAddresses, QStringList({firstAddress}));
    EXPECT_EQ(request.envelope->toAddresses, QStringList({firstAddress}));
    EXPECT_EQ(request.envelope->ccAddresses, QStringList());
    EXPECT_EQ(request.envelope->references, QStringList({request.envelope->messageID}));

    const Letter& answer = first[1];
    EXPECT_EQ(answer.id, "demo-1");
    EXPECT_EQ(answer.sender, firstCorrespondent);
    EXPECT_EQ(answer.date->secsTo(anchor()), 3600);
    EXPECT_EQ(answer.text, "On a une table pour quatre samedi à 19 h 30, près de la fenêtre.\n\n"
                           "J’ai réservé à mon nom. Si tu arrives en avance, je serai à la librairie au coin de la "
                           "rue.\n\nÀ samedi,\nLéa");
    EXPECT_FALSE(answer.previewOnly || answer.sentTo || answer.formatted || answer.recipientLogoDomain);
    EXPECT_TRUE(answer.attachments.isEmpty());
    ASSERT_TRUE(answer.envelope);
    // The values run subject, message ID, references, then reply, to and Cc addresses. As with the
    // request, the references hold just the letter's own message ID; the answer does not list the
    // request's.
    EXPECT_EQ(*answer.envelope, (MailEnvelope{"Une table pour samedi", "<demo-1@example.com>",
                                              {"<demo-1@example.com>"}, {firstAddress},
                                              QStringList{DemoMail::ownerAddress()}, QStringList{}}));

    // Senders' addresses come from the first word of their names, without case or accents.
    struct Expected {
        const char* id;
        QString reply;
        QStringList cc;
    } expected[] = {
        {"demo-2", "hugo@example.com", {firstAddress}},
        {"demo-3", "cinema@example.com", {}},
        {"demo-4", "ines@example.com", {}},
        {"demo-5", "theo@example.com", {}},
        {"demo-6", "librairie@example.com", {}},
    };
    for (const Expected& e : expected) {
        const QList<Letter>& list = letters[e.id];
        EXPECT_EQ(list.size(), 1) << e.id;
        EXPECT_TRUE(!list.isEmpty() && list[0].envelope) << e.id;
        // A missing letter or envelope has failed above; going on to the next id avoids reading an
        // element that is not there.
        if (list.isEmpty() || !list[0].envelope)
            continue;
        EXPECT_EQ(list[0].envelope->messageID, QStringLiteral("<%1@example.com>").arg(e.id));
        EXPECT_EQ(list[0].envelope->replyAddresses, QStringList({e.reply})) << e.id;
        EXPECT_EQ(list[0].envelope->ccAddresses, e.cc) << e.id;
        // The id is made a QString because comparing two char pointers would compare addresses,
        // not text. Of these five conversations, only demo-4 carries an attachment.
        EXPECT_EQ(list[0].attachments.size(), QString(e.id) == "demo-4" ? 1 : 0) << e.id;
    }
    EXPECT_EQ(letters["demo-6"][0].text, "Le livre que tu as réservé t’attend à la librairie.");
    EXPECT_EQ(letters["demo-4"][0].text, "Je laisse la pâte au frais toute la nuit. Si tu veux essayer, commence "
                                         "avec 500 g de farine et ajoute l’eau petit à petit.");

    // Reply-all on the second conversation adds the first correspondent from Cc, never the owner.
    const auto replyAll = letters["demo-2"][0].envelope->replyAll(DemoMail::ownerAddress());
    ASSERT_TRUE(replyAll);
    EXPECT_EQ(replyAll->to, QStringList({"hugo@example.com"}));
    EXPECT_EQ(replyAll->cc, QStringList({firstAddress}));
}

TEST(DemoMail, RecipeAttachmentDecodesToItsText)
{
    const MailAttachment& attachment = DemoMail::letters()["demo-4"][0].attachments.at(0);
    EXPECT_EQ(attachment.id, 0);
    EXPECT_EQ(attachment.filename, "Recette du pain.txt");
    const auto* source = std::get_if<MailAttachment::Inline>(&attachment.source);
    ASSERT_TRUE(source);
    // The data uses the URL-safe alphabet, with '-' and '_' in place of '+' and '/'. Its 204 bytes
    // make 68 groups of three, each encoded as four characters, 272 in all, so no '=' padding
    // arises.
    EXPECT_FALSE(source->data.contains('=') || source->data.contains('+') || source->data.contains('/'));
    // Without the abort flag Qt skips invalid characters, and damaged data could still decode to
    // something.
    const auto decoded = QByteArray::fromBase64Encoding(
        source->data.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded);
    // This counts UTF-8 bytes: the text has 196 characters, and its accented letters, degree sign
    // and curly apostrophe add eight.
    EXPECT_EQ(decoded.decoded.size(), 204);
    EXPECT_EQ(QString::fromUtf8(decoded.decoded),
              "Recette du pain\n\nMélange 500 g de farine, 350 ml d’eau, 10 g de sel et 2 g de levure sèche.\n"
              "Laisse la pâte au frais toute la nuit.\nFaçonne le pain, puis fais-le cuire environ 40 minutes à "
              "230 °C.\n");
}

TEST(DemoMail, AddressBookHoldsTheSixSenders)
{
    const RecipientDirectory directory = DemoMail::recipientDirectory();
    QStringList addresses;
    QStringList names;
    for (const RecipientContact& c : directory.contacts()) {
        addresses.push_back(c.address);
        names.push_back(c.name.value_or(QString()));
    }
    EXPECT_EQ(addresses, QStringList({firstAddress, "hugo@example.com", "cinema@example.com", "ines@example.com",
                                      "theo@example.com", "librairie@example.com"}));
    EXPECT_EQ(names, QStringList({firstCorrespondent, "Hugo Lambert", "Cinéma du quartier", "Inès Garnier",
                                  "Théo Marchand", "Librairie du passage"}));
    EXPECT_FALSE(addresses.contains(DemoMail::ownerAddress()));
    // The first contact bears the date of the answer, not of the older request sent to the same
    // address.
    EXPECT_EQ(directory.contacts().first().date, DemoMail::conversations().first().date);
    EXPECT_EQ(DemoMail::ownerAddress(), "camille@example.com");
}

TEST(DemoMail, SearchMatcherIgnoresCaseAndAccents)
{
    // A conversation matches when a single one of its letters holds all the terms. In demo-1,
    // "réussi" is in the request and "fenêtre" in the answer, so the pair fails although each word
    // is there. Part of a field is enough, as "theo@" shows, and an id without letters gives
    // false.
    struct Case {
        const char* id;
        QStringList terms;
        bool matches;
    } cases[] = {
        {"demo-3", {"SEANCES"}, true},             // body, accent dropped from the text
        {"demo-3", {"décèmbre"}, true},           // accent added to the term
        {"demo-4", {"PÂTE", "farine"}, true},      // two terms in one letter
        {"demo-1", {"réussi", "fenêtre"}, false},  // found only across two letters
        {"demo-1", {"reussi"}, true},              // the owner's request
        {"demo-1", {"camille", "lea@example.com"}, true},  // recipient line and reply address of the request
        {"demo-5", {"renaud"}, true},              // the owner's name in the recipient line
        {"demo-5", {"theo@"}, true},               // reply address
        {"demo-6", {"librairie", "arrive"}, true},  // sender and subject
        {"demo-2", {"léa"}, false},                // Cc is not searched
        {"demo-2", {"cote"}, true},
        {"demo-7", {"a"}, false},                  // no demo letters
        {"demo-1", {"dimanche"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DemoMail::matches(c.id, c.terms), c.matches) << c.id << " " << c.terms.join(' ').toStdString();
}
