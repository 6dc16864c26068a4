#include "StoreFixture.h"

#include "model/JsonCoding.h"
#include "support/QuotaLedger.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// A caller of Mailbox::letters, run on until it ends.
struct Reader {
    std::optional<QList<Letter>> letters;
    bool cancelled = false;
    bool ended = false;

    static QCoro::Task<void> read(Reader* reader, Mailbox* store, QString id, Cancellation cancellation)
    {
        try {
            reader->letters = co_await store->letters(id, cancellation);
        } catch (const CancellationError&) {
            reader->cancelled = true;
        }
        reader->ended = true;
    }
};

}  // namespace

// The reader walks the list while the quota is nearly spent: every conversation passed over waits
// for the quota, the one left is called off there (charged nothing), and one conversation asked
// for twice is fetched once.
TEST(MailboxReading, AConversationTheReaderLeftIsNotFetched)
{
    StoreFixture f;
    for (const char* id : {"a", "b", "c"})
        f.gmail.add(Mail(QString("m") + id).thread(QString("t") + id).from("Alice <alice@exemple.fr>").text(QString("Lettre ") + id));
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());

    // A pacer whose minute is all but spent by a charge that leaves it in about two seconds and
    // a half. Its clock counts the requests that asked to be let through.
    QTemporaryDir ledgerDir;
    std::atomic<double> shift{-57.5};
    std::atomic<int> asked{0};
    GmailRequestPacer nearlySpent(1000, 100, 60.0, ledgerDir.path(), [&] {
        ++asked;
        return json::referenceNow() + shift;
    });
    ASSERT_EQ(nearlySpent.admitOnce(995, GmailRequestPacer::Priority::High), 0);
    shift = 0;
    asked = 0;
    f.pacerInUse = &nearlySpent;
    f.gmail.clearServed();

    Reader leftA, leftC, onB, alsoOnB, backOnA;
    Cancellation passedA, passedC;
    detach(Reader::read(&leftA, f.store.get(), "ta", passedA));
    detach(Reader::read(&onB, f.store.get(), "tb", {}));
    detach(Reader::read(&alsoOnB, f.store.get(), "tb", {}));
    detach(Reader::read(&leftC, f.store.get(), "tc", passedC));
    // The fetches wait for the quota; the reader moves on from a and c meanwhile.
    ASSERT_TRUE(spinUntil([&] { return asked >= 3; }));
    passedA.cancel();
    passedC.cancel();
    ASSERT_TRUE(spinUntil([&] { return leftA.ended && leftC.ended; }));
    EXPECT_TRUE(leftA.cancelled);
    EXPECT_TRUE(leftC.cancelled);
    EXPECT_FALSE(onB.ended);
    // And comes back to a: a fetch of its own, not the one called off.
    detach(Reader::read(&backOnA, f.store.get(), "ta", {}));

    ASSERT_TRUE(spinUntil([&] { return onB.ended && alsoOnB.ended && backOnA.ended; }, 20000));
    for (const Reader* reader : {&onB, &alsoOnB, &backOnA}) {
        ASSERT_TRUE(reader->letters);
        ASSERT_EQ(reader->letters->size(), 1);
    }
    EXPECT_EQ(onB.letters->first().text.trimmed(), QString("Lettre b"));
    EXPECT_EQ(backOnA.letters->first().text.trimmed(), QString("Lettre a"));
    EXPECT_EQ(f.gmail.served("threads/ta").size(), 1);
    EXPECT_EQ(f.gmail.served("threads/tb").size(), 1);
    EXPECT_EQ(f.gmail.served("threads/tc").size(), 0);

    // Charged: one full-thread read of b and one of a (the spent minute has left the window).
    EXPECT_EQ(chargedUnits(ledgerDir.path()), (QList<int>{gmailCost::threadsGet, gmailCost::threadsGet}));
}

namespace {

// A pacer whose minute is spent by a charge that leaves it `seconds` from now: every request
// waits that long.
struct SpentPacer {
    std::atomic<double> shift;
    GmailRequestPacer pacer;
    explicit SpentPacer(double seconds)
        : shift(seconds - 60.0), pacer(100, 0, 60.0, std::nullopt, [this] { return json::referenceNow() + shift; })
    {
        EXPECT_EQ(pacer.admitOnce(100, GmailRequestPacer::Priority::High), 0);
        shift = 0;
    }
};

}  // namespace

TEST(MailboxWaits, WhatThePlaceSaysOfAWait)
{
    using namespace std::chrono;
    const auto since = steady_clock::time_point(seconds(1000));
    struct Case {
        milliseconds waited;
        milliseconds left;
        std::optional<QString> notice;
    } cases[] = {
        {milliseconds(999), seconds(11), std::nullopt},
        {seconds(1), milliseconds(11200), QString("Gmail limite le nombre de requêtes : encore 12 s")},
        {seconds(30), seconds(12), QString("Gmail limite le nombre de requêtes : encore 12 s")},
        {seconds(2), milliseconds(200), QString("Gmail limite le nombre de requêtes : encore 1 s")},
        {seconds(2), milliseconds(-300), QString("Gmail limite le nombre de requêtes : encore 1 s")},
    };
    for (const Case& c : cases) {
        const auto now = since + c.waited;
        EXPECT_EQ(Mailbox::waitNotice(PacerWait{since, now + c.left}, now), c.notice) << c.waited.count();
    }
    EXPECT_EQ(Mailbox::waitNotice(std::nullopt, since + seconds(5)), std::nullopt);
}

TEST(MailboxWaits, WhatThePlaceSaysOfGmailsPause)
{
    using namespace std::chrono;
    const auto now = steady_clock::time_point(seconds(1000));
    const QString limited = GmailError::rateLimited().description();
    struct Case {
        milliseconds left;
        QString notice;
        QString retry;
    } cases[] = {
        {milliseconds(53200), "Gmail limite temporairement les requêtes. Réessaie dans un instant : encore 54 s",
         "Réessayer dans 54 s"},
        {milliseconds(200), "Gmail limite temporairement les requêtes. Réessaie dans un instant : encore 1 s",
         "Réessayer dans 1 s"},
        {milliseconds(0), limited, "Réessayer"},
        {milliseconds(-300), limited, "Réessayer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.count());
        EXPECT_EQ(Mailbox::heldBackNotice(limited, now + c.left, now), c.notice);
        EXPECT_EQ(Mailbox::retryLabel(now + c.left, now), c.retry);
    }
    EXPECT_EQ(Mailbox::retryLabel(std::nullopt, now), "Réessayer");
    EXPECT_FALSE(Mailbox::heldBackUntil(std::make_exception_ptr(GmailError::rateLimited())));
    EXPECT_FALSE(Mailbox::heldBackUntil(std::make_exception_ptr(GmailError::status(404))));
    EXPECT_EQ(Mailbox::heldBackUntil(std::make_exception_ptr(GmailError::rateLimited(now))), now);
}

namespace {

std::exception_ptr lettersFailure(StoreFixture& f, const QString& id)
{
    try {
        test::waitFor(f.store->letters(id));
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the letters came";
    return {};
}

}  // namespace

// Gmail answers a letter with a pause longer than requests wait: the failure says when the pause
// ends, and a letter opened meanwhile fails at once with the same end, without a request.
TEST(MailboxWaits, ALetterOpenedDuringGmailsPauseSharesItsEnd)
{
    using namespace std::chrono;
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").text("Un"));
    f.gmail.add(Mail("m2").thread("t2").from("Bob <bob@exemple.fr>").text("Deux"));
    f.storeAccount();
    test::waitFor(f.store->start());
    f.gmail.fail("threads/t1", Fault::rateLimit("54"));
    const auto before = steady_clock::now();
    const auto first = Mailbox::heldBackUntil(lettersFailure(f, "t1"));
    ASSERT_TRUE(first);
    EXPECT_GE(*first, before + seconds(53));
    EXPECT_LE(*first, steady_clock::now() + seconds(55));

    f.gmail.clearServed();
    const auto second = Mailbox::heldBackUntil(lettersFailure(f, "t2"));
    ASSERT_TRUE(second);
    EXPECT_LE(abs(duration_cast<milliseconds>(*second - *first).count()), 1000);
    EXPECT_TRUE(f.gmail.served("threads/t2").isEmpty());
}

// A conversation's letters held back by the pacer: its wait is told for that conversation only,
// and is gone once the letters came, or once the reader left.
TEST(MailboxWaits, ALettersWaitIsToldUntilTheyComeOrTheReaderLeaves)
{
    StoreFixture f;
    for (const char* id : {"a", "b"})
        f.gmail.add(Mail(QString("m") + id).thread(QString("t") + id).from("Alice <alice@exemple.fr>").text("Lettre"));
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());
    int told = 0;
    QObject::connect(f.store.get(), &Mailbox::waitsChanged, [&told] { ++told; });

    SpentPacer spent(1.5);
    f.pacerInUse = &spent.pacer;
    f.gmail.clearServed();
    Reader onA, leftB;
    Cancellation passedB;
    detach(Reader::read(&onA, f.store.get(), "ta", {}));
    detach(Reader::read(&leftB, f.store.get(), "tb", passedB));
    ASSERT_TRUE(spinUntil([&] { return f.store->letterWait("ta") && f.store->letterWait("tb"); }));
    const PacerWait wait = *f.store->letterWait("ta");
    EXPECT_GT(wait.until, wait.since);
    EXPECT_LE(wait.until - wait.since, std::chrono::milliseconds(1600));
    EXPECT_FALSE(f.store->letterWait("tc"));
    EXPECT_FALSE(f.store->listWait());

    passedB.cancel();
    ASSERT_TRUE(spinUntil([&] { return leftB.ended; }));
    EXPECT_FALSE(f.store->letterWait("tb"));
    EXPECT_TRUE(f.store->letterWait("ta"));

    ASSERT_TRUE(spinUntil([&] { return onA.ended; }, 20000));
    EXPECT_TRUE(onA.letters);
    EXPECT_FALSE(f.store->letterWait("ta"));
    EXPECT_GE(told, 3);
    EXPECT_EQ(f.gmail.served("threads/tb").size(), 0);
}

// A folder whose load waits in the pacer says so in the list; leaving it calls that load off.
TEST(MailboxWaits, AFolderLeftWhileItsLoadWaitsIsNotLoaded)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@exemple.fr>").text("Lettre"));
    f.gmail.add(Mail("m2").thread("t2").labels({"SENT"}).to("Bob <bob@exemple.fr>").text("Envoyé"));
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(spinUntil([&] { return !f.store->isLoading(); }));

    SpentPacer spent(2.0);
    f.pacerInUse = &spent.pacer;
    f.gmail.clearServed();
    detach(f.store->refresh());
    ASSERT_TRUE(spinUntil([&] { return f.store->listWait().has_value(); }));
    EXPECT_TRUE(f.store->isLoading());

    f.store->select(MailFolder::sent);
    // The inbox's load ends called off, without an error; the sent folder's own load waits now.
    ASSERT_TRUE(spinUntil([&] { return !f.store->contents(MailFolder::inbox)->loading(); }));
    EXPECT_FALSE(f.store->contents(MailFolder::inbox)->error());
    ASSERT_TRUE(spinUntil([&] { return !f.store->isLoading(); }, 20000));
    EXPECT_FALSE(f.store->listWait());
    // The inbox's refresh, which reads the history feed, never left.
    EXPECT_TRUE(f.gmail.served("history").isEmpty());
    EXPECT_EQ(f.store->conversations().size(), 1);
}

namespace {

// What Gmail charges for one request it served (a batch: what it holds, each counted alone).
int gmailCharge(const ServedRequest& request)
{
    const QStringList segments = request.route.split(u'/');
    const QString& first = segments.first();
    if (first == "batch")
        return 0;
    if (first == "profile")
        return gmailCost::getProfile;
    if (first == "history")
        return gmailCost::historyList;
    if (first == "threads")
        return segments.size() == 1 ? gmailCost::threadsList
               : segments.size() == 3 ? gmailCost::threadsModify
                                      : gmailCost::threadsGet;
    if (first == "messages") {
        if (segments.size() == 2 && segments[1] == "send")
            return gmailCost::messagesSend;
        return segments.size() == 4 ? gmailCost::attachmentsGet : gmailCost::messagesGet;
    }
    ADD_FAILURE() << "no cost for " << request.route.toStdString();
    return 0;
}

}  // namespace

// A minute of brisk use right after opening the account, under the program's own limits: three
// folders, two searches, twenty letters read one after the other. No letter waits in the pacer, and
// what the pacer charged is what Gmail counts.
TEST(MailboxWaits, ABriskMinuteNeverHoldsALetterBack)
{
    StoreFixture f;
    const QDateTime start(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
    const char* folders[][2] = {{"i", "INBOX"}, {"s", "SENT"}, {"a", "ARCHIVED"}};
    for (const auto& [prefix, label] : folders)
        for (int i = 0; i < 60; ++i) {
            const QString id = QString("%1%2").arg(prefix).arg(i);
            QStringList labels;
            if (QString(label) == "INBOX")
                labels = {"INBOX", "UNREAD"};
            else if (QString(label) == "SENT")
                labels = {"SENT"};
            f.gmail.add(Mail("m" + id).thread("t" + id).labels(labels).from("Alice <alice@exemple.fr>")
                            .to("moi@exemple.fr").subject(i % 3 ? QString("Devis %1").arg(i) : QString("Facture %1").arg(i))
                            .text("Bonjour").date(start.addSecs(-600 * i)));
        }
    QTemporaryDir ledgerDir;
    GmailRequestPacer minute(GmailRequestPacer::sharedLimit, GmailRequestPacer::sharedReserve, 60.0, ledgerDir.path());
    f.pacerInUse = &minute;
    int waits = 0;
    QObject::connect(f.store.get(), &Mailbox::waitsChanged, [&waits] { ++waits; });
    auto idle = [&] { return spinUntil([&] { return !f.store->isLoading() && !f.store->searching(); }, 20000); };

    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(idle());
    for (MailFolder folder : {MailFolder::sent, MailFolder::archived, MailFolder::inbox}) {
        f.store->select(folder);
        ASSERT_TRUE(idle());
        EXPECT_EQ(f.store->conversations().size(), 50);
    }
    for (const char* words : {"Devis", "Facture"}) {
        f.store->search(words);
        ASSERT_TRUE(spinUntil([&] { return !f.store->conversations().isEmpty() && !f.store->searching(); }, 20000));
    }
    f.store->endSearch();
    for (int i = 0; i < 20; ++i) {
        const QString id = QString("ti%1").arg(i);
        ASSERT_EQ(test::waitFor(f.store->letters(id)).size(), 1);
        f.store->modify(id, ConversationAction::markRead);
        ASSERT_TRUE(spinUntil([&] { return !f.store->modifying(); }, 20000));
    }

    EXPECT_EQ(waits, 0);
    int counted = 0;
    for (const ServedRequest& request : f.gmail.served())
        counted += gmailCharge(request);
    int charged = 0;
    for (int units : chargedUnits(ledgerDir.path()))
        charged += units;
    EXPECT_EQ(charged, counted);
    EXPECT_LT(charged, GmailRequestPacer::sharedLimit - GmailRequestPacer::sharedReserve);
}
