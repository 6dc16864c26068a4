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
    ASSERT_EQ(nearlySpent.admitOnce(950, GmailRequestPacer::Priority::High), 0);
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
    EXPECT_EQ(chargedUnits(ledgerDir.path()), (QList<int>{120, 120}));
}
