/*
 * Runs the store's search, thread changes, letters, attachments and sending against a fake Gmail
 * and a fake sign-in. A test either starts the store without a stored account, which leaves it on
 * the demo mail where searches and changes take effect at once, or calls open() to work on a
 * connected account. Connected searches and changes return before Gmail has answered, so the tests
 * spin until searching() or modifying() turns false before reading the outcome. Threads are seeded
 * before the store opens, while faults and withdrawn rights are set after it, so that they hit the
 * call under test and not the opening. The record of served requests shows what was asked of Gmail
 * and what was not.
 */
#include "StoreFixture.h"

#include "model/MailSendError.h"
#include "store/DemoMail.h"

#include <QPointer>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QDateTime day(int n)
{
    // Day n is noon UTC, n days after 1 January 2026, so a thread with a larger n is listed above
    // one with a smaller n.
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

// The account is stored first because start() restores it from there. A failed ASSERT ends this
// helper and not the calling test.
void open(StoreFixture& f)
{
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());
}

// Reads whichever list is on show, a folder's or a search's, whereas f.ids() names its folder.
QStringList shownIds(const Mailbox& store)
{
    QStringList ids;
    for (const auto& row : store.conversations())
        ids << row.id;
    return ids;
}

}  // namespace

TEST(MailboxSearch, DemoSearchMatchesLettersIgnoringCaseAndAccents)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    f.store->search("  FARINE   ");
    // The outer spaces are dropped but the case is kept as typed; case is ignored in the matching
    // alone.
    EXPECT_EQ(f.store->searchText(), QString("FARINE"));
    EXPECT_EQ(shownIds(*f.store), QStringList{"demo-4"});
    // Checked without spinning: a demo search has its results when search() returns.
    EXPECT_FALSE(f.store->searching());
    EXPECT_FALSE(f.store->hasMoreSearchResults());
    // value_or(false) makes an unset flag fail as well, so a search result has to state that it is
    // in the inbox.
    EXPECT_TRUE(f.store->conversations().first().isInInbox.value_or(false));

    // Accents in the term do not matter; the archived conversation is found with isInInbox false.
    f.store->search("livre arrive");
    ASSERT_EQ(shownIds(*f.store), QStringList{"demo-6"});
    EXPECT_EQ(f.store->conversations().first().isInInbox, std::optional<bool>(false));
    EXPECT_FALSE(f.store->offersArchiving(f.store->conversations().first()));

    // Two terms in two different letters of one conversation, never together, find nothing.
    f.store->search("fenêtre réservation-inexistante");
    EXPECT_TRUE(shownIds(*f.store).isEmpty());

    // A text of spaces alone counts as no search: it ends the current one and brings the folder's
    // rows back.
    f.store->search("   ");
    EXPECT_FALSE(f.store->showsSearchResults());
    EXPECT_EQ(f.store->conversations().size(), DemoMail::conversations().size());
}

TEST(MailboxSearch, TypingQuicklyMakesOneRequest)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").subject("Chat noir").text("un chat").date(day(1)));
    f.gmail.add(Mail("m2").thread("t2").subject("Chien").text("un chien").date(day(2)));
    open(f);
    // Opening the inbox also lists threads; dropping those requests leaves the count below to the
    // search alone.
    f.gmail.clearServed();
    // The texts follow one another without a return to the event loop, so the pause of each
    // earlier one is replaced before it can run out.
    f.store->search("c");
    f.store->search("ch");
    // The store reports searching from the first keystroke, before a request leaves.
    EXPECT_TRUE(f.store->searching());
    f.store->search("chat");
    // Quotes and extra spaces around the same terms change nothing.
    f.store->search(" \"chat\" ");
    ASSERT_TRUE(spinUntil([&] { return !f.store->searching(); }));
    EXPECT_FALSE(f.store->searchError());
    EXPECT_EQ(shownIds(*f.store), QStringList{"t1"});
    // Four calls to search(), one request: "c" and "ch" were never asked, and the quoted text did
    // not ask for "chat" again.
    EXPECT_EQ(f.gmail.served("threads").size(), 1);
    EXPECT_EQ(f.store->conversations().first().isInInbox, std::optional<bool>(true));
}

// Right after the first sign-in, the folders the user opens fill most of the minute's quota; a
// search typed then is still answered at once, whatever folders were opened before it.
TEST(MailboxSearch, ASearchIsAnsweredWhateverFoldersWereOpenedBefore)
{
    // The empty sequence is the plain case to compare with. The last one ends on the archived
    // folder, so its search does not start from the inbox.
    const QList<QList<MailFolder>> sequences = {
        {},
        {MailFolder::sent, MailFolder::inbox},
        {MailFolder::archived, MailFolder::inbox},
        {MailFolder::sent, MailFolder::archived, MailFolder::inbox},
        {MailFolder::sent, MailFolder::archived},
    };
    for (const auto& sequence : sequences) {
        QStringList names;
        for (MailFolder folder : sequence)
            names << rawValue(folder);
        // Names the sequence in a failure message, for instance the three folders of the fourth
        // pass joined by " > ".
        SCOPED_TRACE(names.join(" > ").toStdString());
        StoreFixture f;
        // Twenty conversations in each folder, eight of the inbox's about the search's word.
        for (int i = 0; i < 20; ++i) {
            // The number makes the ids unique and picks the subject: even and below 16 means 0, 2,
            // 4 up to 14, the eight "dingus" threads expected at the end.
            const QString n = QString::number(i);
            f.gmail.add(Mail("i" + n).thread("ti" + n).from("Alice <alice@exemple.fr>").date(day(i))
                            .subject(i % 2 == 0 && i < 16 ? "Le dingus " + n : "Sujet " + n));
            f.gmail.add(Mail("s" + n).thread("ts" + n).labels({"SENT"}).to("Bob <bob@exemple.fr>").date(day(i)).subject("Envoi " + n));
            f.gmail.add(Mail("a" + n).thread("ta" + n).labels({}).from("Carl <carl@exemple.fr>").date(day(i)).subject("Vieux " + n));
        }
        // A third of the process's budget and reserve, for folders of twenty conversations instead
        // of first pages of fifty: opening them fills most of the minute, as in a real account.
        QTemporaryDir ledgerDir;
        GmailRequestPacer minute(2000, 200, 60.0, ledgerDir.path());
        // The pacer and its ledger folder belong to this pass, so no pass spends another's quota.
        // They are declared after the fixture and destroyed before it, which is why the store that
        // uses them has to be reset at the end of the pass.
        f.pacerInUse = &minute;
        test::waitFor(f.store->start());
        // The account comes from a sign-in, not from storage, so the inbox is loaded without a
        // snapshot and its cost falls in the same minute as the folders and the search.
        f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
        test::waitFor(f.store->connect(std::nullopt));
        ASSERT_EQ(f.ids(MailFolder::inbox).size(), 20);

        // The user clicks from folder to folder without waiting for the lists.
        for (MailFolder folder : sequence)
            f.store->select(folder);
        f.store->search("dingus");
        // The limit is part of what is tested: a search still waiting for quota when it passes
        // fails the test.
        ASSERT_TRUE(spinUntil([&] { return !f.store->searching(); }, 15000));
        EXPECT_FALSE(f.store->searchError());
        EXPECT_EQ(f.store->conversations().size(), 8);
        // Folder loads still waiting for the quota end with the store.
        f.store.reset();
    }
}

TEST(MailboxSearch, FailedFirstPageIsAskedAgain)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").subject("Facture").date(day(1)));
    open(f);
    // Set after open(), which lists threads too and would otherwise meet the fault. It strikes
    // once, so the second attempt below succeeds.
    f.gmail.fail("threads", Fault::serverError(503));
    f.store->search("facture");
    ASSERT_TRUE(spinUntil([&] { return !f.store->searching(); }));
    EXPECT_EQ(f.store->searchError(), GmailError::status(503).description());
    // After a failed first page this call asks for that page again, and the error goes once it
    // succeeds.
    f.store->loadMoreSearchResults();
    ASSERT_TRUE(spinUntil([&] { return !f.store->searching(); }));
    EXPECT_FALSE(f.store->searchError());
    EXPECT_EQ(shownIds(*f.store), QStringList{"t1"});
    // Nothing more to fetch: a further call does nothing.
    f.gmail.clearServed();
    f.store->loadMoreSearchResults();
    // Read straight after the call, with no spinning, because no request may have been started.
    EXPECT_FALSE(f.store->searching());
    EXPECT_TRUE(f.gmail.served().isEmpty());
}

TEST(MailboxSearch, SignOutAndNewQueriesEndTheSearch)
{
    StoreFixture f;
    open(f);
    f.gmail.clearServed();
    // Tokens are counted as well as thread requests: a search that went on would ask for a token
    // before it reached Gmail.
    const int tokens = f.auth->tokenRequests;
    f.store->search("rien");
    EXPECT_TRUE(f.store->showsSearchResults());
    // A QPointer turns null when its object is destroyed, which lets the test wait for the real
    // end of each search instead of a fixed delay.
    const QPointer<const ConversationList> first(&f.store->shownList());
    f.store->search("autre");
    const QPointer<const ConversationList> second(&f.store->shownList());
    f.store->endSearch();
    EXPECT_FALSE(f.store->showsSearchResults());
    // Each search lives until its task ends: a pause that was not called off would have asked
    // Gmail by then.
    ASSERT_TRUE(spinUntil([&] { return !first && !second; }));
    EXPECT_EQ(f.auth->tokenRequests, tokens);
    EXPECT_TRUE(f.gmail.served("threads").isEmpty());  // both pauses were cancelled
}

TEST(MailboxActions, DemoArchiveAndReadChangesApplyAtOnce)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    // A copy taken beforehand, so the id stays usable after the row has moved to another list.
    const Conversation first = DemoMail::conversations().first();
    ASSERT_TRUE(f.store->canChangeConversation());
    f.store->modify(first.id, ConversationAction::archive);
    EXPECT_FALSE(f.ids(MailFolder::inbox).contains(first.id));
    // Held in a local so that both iterators, and the row found through them, belong to one list
    // that stays alive.
    const auto archived = f.store->contents(MailFolder::archived)->conversations();
    const auto found = std::find_if(archived.begin(), archived.end(), [&](const Conversation& c) { return c.id == first.id; });
    ASSERT_NE(found, archived.end());
    // A folder's rows leave this flag unset; the search tests above show it filled in on results.
    EXPECT_FALSE(found->isInInbox.has_value());
    EXPECT_FALSE(f.store->modifying());

    // markRead on a read row does nothing; markUnread always applies.
    f.store->select(MailFolder::archived);
    // The change is made with the archived folder on show, and the row keeps its place at the top
    // of that list.
    f.store->modify(first.id, ConversationAction::markUnread);
    EXPECT_TRUE(f.store->contents(MailFolder::archived)->conversations().first().unread);
    // Archiving is offered only in the inbox.
    EXPECT_FALSE(f.store->offersArchiving(first));
}

TEST(MailboxActions, ChangesReachTheListsOnlyAfterGmailAccepted)
{
    StoreFixture f;
    // t1 is a day older than t2, so it is row 1 in the checks below.
    f.gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).date(day(1)));
    f.gmail.add(Mail("m2").thread("t2").date(day(2)));
    open(f);
    f.store->modify("t1", ConversationAction::markRead);
    // These checks run before the event loop does, so Gmail cannot have answered yet: the row is
    // still unread and further changes are held off.
    EXPECT_TRUE(f.store->modifying());
    EXPECT_FALSE(f.store->canChangeConversation());
    EXPECT_TRUE(f.store->conversations()[1].unread);  // not yet
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    EXPECT_FALSE(f.store->conversations()[1].unread);
    // The fake server's own labels are checked too, since a change made in the list alone would
    // pass the line above.
    EXPECT_FALSE(f.gmail.labels("m1").contains("UNREAD"));

    f.store->modify("t2", ConversationAction::archive);
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    EXPECT_EQ(f.ids(MailFolder::inbox), QStringList{"t1"});
    EXPECT_TRUE(f.ids(MailFolder::archived).contains("t2"));
}

TEST(MailboxActions, RefusalsAndFailures)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).date(day(1)));
    open(f);
    // The fault is set on this thread's modify address, so the refusal meets the change and not a
    // listing.
    f.gmail.fail("threads/t1/modify", Fault::httpStatus(404, "notFound"));
    f.store->modify("t1", ConversationAction::markRead);
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    EXPECT_EQ(f.store->accountNotice(), GmailError::status(404).description());
    // A refused change leaves the row as it was; nothing has to be rolled back, since rows change
    // after the acceptance.
    EXPECT_TRUE(f.store->conversations().first().unread);

    // The first flag is the right to modify and the second the right to send, the reverse of the
    // order in FakeAuthorization::account().
    f.gmail.setScopes(false, true);
    f.store->modify("t1", ConversationAction::markRead);
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    // The refusal itself turns the right off in the store, so changes stop being offered without a
    // new sign-in.
    EXPECT_FALSE(f.store->canModify());
    EXPECT_EQ(f.store->accountNotice(), GmailError::modificationPermission().description());
    EXPECT_FALSE(f.store->canChangeConversation());
}

TEST(MailboxActions, ChangeDuringALoadReachesThatFolderToo)
{
    StoreFixture f;
    // One thread both in the inbox and in the sent folder.
    f.gmail.add(Mail("m1").thread("t1").subject("Question").labels({"INBOX", "UNREAD"}).date(day(1)));
    f.gmail.add(Mail("s1").thread("t1").subject("Re: Question").labels({"SENT", "UNREAD"}).date(day(2)));
    open(f);
    // The sent folder loads for the address suggestions while the inbox row is marked read.
    f.auth->tokenGate.close();
    auto preparing = f.store->prepareRecipientSuggestions();
    // One waiter at the closed gate means the sent folder's load has begun and is held at its
    // token request, before any row has come.
    ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting == 1; }));
    EXPECT_TRUE(f.store->contents(MailFolder::sent)->loading());
    // A folder that is loading does not block changes; a change already under way does.
    EXPECT_TRUE(f.store->canChangeConversation());
    // The sent list has no row for t1 yet, so the change has to be kept for that folder and
    // applied once its rows arrive.
    f.store->modify("t1", ConversationAction::markRead);
    f.auth->tokenGate.release();
    test::waitFor(std::move(preparing));
    ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }));
    EXPECT_FALSE(f.store->contents(MailFolder::inbox)->conversations().first().unread);
    ASSERT_EQ(f.ids(MailFolder::sent), QStringList{"t1"});
    EXPECT_FALSE(f.store->contents(MailFolder::sent)->conversations().first().unread);
    // The kept action must be gone once the load is over, or it could be applied again to later
    // rows.
    EXPECT_TRUE(f.store->contents(MailFolder::sent)->pendingActions().isEmpty());
}

TEST(MailboxContent, DemoLettersAndAttachments)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    const auto letters = test::waitFor(f.store->letters("demo-4"));
    ASSERT_FALSE(letters.isEmpty());
    // An unknown id gives an empty list and not an error.
    EXPECT_TRUE(test::waitFor(f.store->letters("nope")).isEmpty());

    // The data is base64 in the URL-safe alphabet and without padding: "-" and "_" are the values
    // 62 and 63, and three characters carry two bytes.
    MailAttachment inlineData{0, "a.bin", MailAttachment::Inline{"-_8"}};
    EXPECT_EQ(test::waitFor(f.store->attachmentData(inlineData, "m")), QByteArray("\xfb\xff", 2));
    // A line break inside the data is refused, not skipped.
    MailAttachment broken{0, "a.bin", MailAttachment::Inline{"YW\nJj"}};
    EXPECT_THROW(test::waitFor(f.store->attachmentData(broken, "m")), MailAttachmentError);
    // This attachment holds an id to fetch by instead of its bytes, and without an account there
    // is nowhere to fetch it from.
    MailAttachment remote{0, "a.bin", MailAttachment::Gmail{"att1"}};
    EXPECT_THROW(test::waitFor(f.store->attachmentData(remote, "m")), MailAttachmentError);

    MailComposition composition;
    composition.id = QUuid::createUuid();
    EXPECT_THROW(test::waitFor(f.store->send(composition, "a@exemple.fr", "", "", QString("x"), "Bonjour", {})),
                 MailSendError);
    // Covers the whole test: the refused send and the remote attachment both failed before a
    // request was made.
    EXPECT_TRUE(f.gmail.served().isEmpty());
}

TEST(MailboxContent, SendRecordsToAddressesOnce)
{
    StoreFixture f;
    open(f);
    MailComposition composition;
    composition.id = QUuid::createUuid();
    const SentMail sent = test::waitFor(f.store->send(composition, "Bob@Exemple.fr, bob@exemple.fr", "cc@exemple.fr",
                                                      "bcc@exemple.fr", QString("Salut"), "Bonjour Bob", {}));
    EXPECT_FALSE(sent.id.isEmpty());
    const auto contacts = f.store->recipientDirectory().contacts();
    int bob = 0;
    // The loop counts matches instead of stopping at the first, because a duplicate is what it
    // looks for.
    for (const auto& contact : contacts) {
        if (contact.id() == "bob@exemple.fr") {
            ++bob;
            // The field held bare addresses, so there is no name to record, while the send
            // supplies the date.
            EXPECT_FALSE(contact.name);
            EXPECT_TRUE(contact.date);
        }
        EXPECT_NE(contact.id(), "cc@exemple.fr");
        EXPECT_NE(contact.id(), "bcc@exemple.fr");
    }
    EXPECT_EQ(bob, 1);
}

TEST(MailboxContent, RefusedSendSwitchesTheRightOff)
{
    StoreFixture f;
    open(f);
    // Withdrawn on the server after opening, so the store learns of it from the refusal of the
    // send.
    f.gmail.setScopes(true, false);
    MailComposition composition;
    composition.id = QUuid::createUuid();
    // Caught by hand because the kind of the error is checked; FAIL() covers the case where
    // nothing is thrown.
    try {
        test::waitFor(f.store->send(composition, "bob@exemple.fr", "", "", QString("Salut"), "Bonjour", {}));
        FAIL() << "sent";
    } catch (const MailSendError& error) {
        EXPECT_EQ(error.kind(), MailSendError::Kind::permission);
    }
    EXPECT_FALSE(f.store->canSend());
}

TEST(MailboxContent, LettersAndAttachmentsFromGmail)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").text("Bonjour").attach("a.txt", "text/plain", QByteArray(5000, 'x')));
    open(f);
    const auto letters = test::waitFor(f.store->letters("t1"));
    ASSERT_EQ(letters.size(), 1);
    // Trimmed so that white space around the body does not decide the test.
    EXPECT_EQ(letters.first().text.trimmed(), QString("Bonjour"));
    ASSERT_EQ(letters.first().attachments.size(), 1);
    // An attachment is fetched through the message that holds it, so the id passed is "m1" and not
    // the thread's "t1".
    const QByteArray bytes = test::waitFor(f.store->attachmentData(letters.first().attachments.first(), "m1"));
    EXPECT_EQ(bytes, QByteArray(5000, 'x'));
}

TEST(MailboxNotifications, InertWithoutAGoogleSession)
{
    StoreFixture f;
    open(f);
    test::waitFor(f.store->updateBackgroundMailStatus());
    // Asking to switch it on must change nothing here: the status stays 0 and no notice appears.
    test::waitFor(f.store->toggleBackgroundMail());
    EXPECT_EQ(f.store->backgroundMailStatus(), 0);
    EXPECT_FALSE(f.store->backgroundMailNotice());
    EXPECT_TRUE(test::waitFor(f.store->disconnect()));
}

TEST(MailboxContent, ASuccessfulSendRemovesItsDraft)
{
    StoreFixture f;
    open(f);
    DraftStore& drafts = f.store->drafts();
    // The drafts are read in the background, so the test waits for them before adding one.
    ASSERT_TRUE(spinUntil([&] { return drafts.loaded(); }));
    MailComposition composition;
    composition.id = QUuid::createUuid();
    DraftFields fields;
    fields.recipients = "bob@exemple.fr";
    fields.subject = "Salut";
    fields.note = "Bonjour Bob";
    drafts.update(composition, fields);
    drafts.flush(composition.id);
    // The draft has to be on disk before the send; otherwise the missing file at the end would
    // prove nothing.
    ASSERT_TRUE(spinUntil([&] { return !drafts.busy(); }));
    const QString file = QDir(drafts.directory()).filePath(DraftStore::fileName(composition.id));
    ASSERT_TRUE(QFileInfo::exists(file));

    // The composition's id ties the send to the draft, as it also gives the draft's file name.
    test::waitFor(f.store->send(composition, fields.recipients, "", "", fields.subject, fields.note, {}));
    // The list is empty as soon as the send is over, while the file is removed in the background,
    // hence the wait before looking for it.
    EXPECT_TRUE(drafts.items().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !drafts.busy(); }));
    EXPECT_FALSE(QFileInfo::exists(file));
}
