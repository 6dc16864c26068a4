// What each Gmail call is charged in the quota ledger: Gmail's own cost per method, a batch the
// sum of what it holds.
#include "ClientFixture.h"

#include "model/MailSearch.h"

using namespace veltrona;
using namespace veltrona::test;

namespace {

// The loopback mailbox, and a pacer whose clock stands still so that every charge stays in the
// ledger, in order.
struct Costs : ClientFixture {
    QTemporaryDir ledgerDir;
    GmailRequestPacer still{1000000, 1000, 60.0, ledgerDir.path(), [] { return 900000000.0; }};
    GmailClient charged{"test-token", &HttpSession::shared(), &still, server.url()};

    Costs()
    {
        for (int i = 0; i < 3; ++i)
            box.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).labels({"INBOX", "UNREAD"})
                        .from("Alice <alice@exemple.fr>").subject(QString("Devis %1").arg(i)).text("Bonjour")
                        .attach("devis.pdf", "application/pdf", "PDF!"));
    }
};

}  // namespace

TEST_F(Costs, EachCallIsChargedWhatGmailCharges)
{
    const QString cursor = test::waitFor(client.mailboxProfile()).historyId;
    const QList<Letter> letters = test::waitFor(client.letters("t0"));
    ASSERT_EQ(letters.size(), 1);
    ASSERT_EQ(letters[0].attachments.size(), 1);
    const MailAttachment attachment = letters[0].attachments[0];
    const QString attachmentID = std::get<MailAttachment::Gmail>(attachment.source).attachmentID;
    box.modifyThread("t1", {}, {"UNREAD"});

    struct Case {
        const char* name;
        std::function<void()> call;
        QList<int> units;
    } cases[] = {
        {"account profile", [&] { test::waitFor(charged.mailboxProfile()); }, {1}},
        {"a page of three threads: the list, then one batch of their summaries",
         [&] {
             test::waitFor(charged.listConversations(MailFolder::inbox, GmailClient::listFilter(MailFolder::inbox),
                                                     std::nullopt, {}, {}));
         },
         {10, 30}},
        {"a search page of three threads",
         [&] { test::waitFor(charged.search(*MailSearch::make(u"Devis"), std::nullopt, {})); }, {10, 30}},
        {"one thread's summary alone", [&] {
             test::waitFor(charged.summaries({GmailPage::Item{"t2", std::nullopt}}, MailFolder::inbox,
                                             [](const GmailPage::Item&, const std::optional<Conversation>&) {}));
         }, {10}},
        {"a full thread", [&] { test::waitFor(charged.letters("t0")); }, {10}},
        {"an attachment", [&] { test::waitFor(charged.attachmentData("m0", attachmentID)); }, {5}},
        {"a label change", [&] { test::waitFor(charged.modify("t0", ConversationAction::markRead)); }, {10}},
        {"a page of history", [&] { test::waitFor(charged.changedThreads(cursor, MailFolder::inbox, {})); }, {2}},
        {"new inbox messages since a cursor", [&] { test::waitFor(charged.inboxArrivals(cursor)); }, {2}},
        {"one new message's sender and subject", [&] { test::waitFor(charged.incomingMail("m2")); }, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QDir(ledgerDir.path()).filePath("quota.json"));
        c.call();
        EXPECT_EQ(chargedUnits(ledgerDir.path()), c.units);
    }
}

TEST(GmailCosts, TheSharedPacerKeepsAMarginUnderGmailsMinuteAndAReserveForReading)
{
    const GmailRequestPacer& pacer = GmailRequestPacer::shared();
    // Gmail allows 15,000 units a user and minute.
    EXPECT_LT(pacer.limit(), 15000);
    EXPECT_EQ(pacer.window(), 60.0);
    // A page of search results (its list and fifty summaries) and a hundred letters fit into what
    // is kept for reading.
    EXPECT_GE(pacer.reserve(), gmailCost::threadsList + 50 * gmailCost::threadsGet + 100 * gmailCost::threadsGet);
}
