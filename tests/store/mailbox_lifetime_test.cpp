// Destroying the store while its work waits for a token or for Gmail: the work ends without
// touching the store again (the sanitizer build catches any use after free), and what a caller
// awaits ends with a cancellation.
#include "StoreFixture.h"

#include "model/MailSendError.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

void fill(GmailMailbox& gmail, int count)
{
    for (int i = 0; i < count; ++i)
        gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).labels({"INBOX", "UNREAD"})
                      .from("Alice <alice@exemple.fr>").subject(QString("Sujet %1").arg(i)).date(day(i)));
    gmail.add(Mail("s1").thread("ts").labels({"SENT"}).to("Bob <bob@exemple.fr>").date(day(1)));
}

// Where the operation is held while the store goes.
enum class Hold { token, profile, server };

// What the caller of an awaited operation gets: it ends, with a cancellation or quietly.
enum class Ending { detached, cancelled, quiet };

// The store before the operation starts.
enum class Before {
    open,             // its account opened, with its key
    storedWithoutKey, // an account stored without its key, not yet restored
    stored,           // an account stored with its key, not yet restored
    demo,             // restored without an account; the next sign-in finds one without key
};

struct Case {
    const char* name;
    Hold hold;
    Before before;
    // Starts the operation; an awaited one hands back its task.
    std::function<std::optional<QCoro::Task<void>>(Mailbox&)> start;
    Ending ending;
};

QCoro::Task<void> ignoring(QCoro::Task<QList<Letter>> task)
{
    co_await std::move(task);
}

QCoro::Task<void> ignoring(QCoro::Task<QByteArray> task)
{
    co_await std::move(task);
}

QCoro::Task<void> ignoring(QCoro::Task<SentMail> task)
{
    co_await std::move(task);
}

std::optional<QCoro::Task<void>> detached(const std::function<void()>& start)
{
    start();
    return std::nullopt;
}

// Holds Gmail's answers on the server's thread until released.
struct ServerHold {
    test::HeldAnswers answers;
    void install(StoreFixture& f)
    {
        f.server.setHandler([&f, answers = answers](const RecordedRequest& request) {
            answers.hold();
            return f.gmail.handle(request);
        });
    }
};

}  // namespace

TEST(MailboxLifetime, WorkHeldWhenTheStoreGoesNeverTouchesIt)
{
    MailComposition composition;
    composition.id = QUuid::createUuid();
    const MailAttachment remote{0, "a.bin", MailAttachment::Gmail{"att1"}};
    const Case cases[] = {
        {"folder load started by a selection", Hold::token, Before::open,
         [](Mailbox& s) { return detached([&s] { s.select(MailFolder::sent); }); }, Ending::detached},
        {"folder load at Gmail", Hold::server, Before::open,
         [](Mailbox& s) { return detached([&s] { s.select(MailFolder::sent); }); }, Ending::detached},
        {"refresh", Hold::token, Before::open, [](Mailbox& s) { return std::optional(s.refresh()); }, Ending::quiet},
        {"address suggestions load the sent folder", Hold::token, Before::open,
         [](Mailbox& s) { return std::optional(s.prepareRecipientSuggestions()); }, Ending::quiet},
        {"next page", Hold::token, Before::open,
         [](Mailbox& s) { return detached([&s] { s.loadMore(*s.nextPageRequest()); }); }, Ending::detached},
        {"next page at Gmail", Hold::server, Before::open,
         [](Mailbox& s) { return detached([&s] { s.loadMore(*s.nextPageRequest()); }); }, Ending::detached},
        {"label change", Hold::token, Before::open,
         [](Mailbox& s) { return detached([&s] { s.modify("t59", ConversationAction::markRead); }); },
         Ending::detached},
        {"label change at Gmail", Hold::server, Before::open,
         [](Mailbox& s) { return detached([&s] { s.modify("t59", ConversationAction::archive); }); },
         Ending::detached},
        {"search page after its pause", Hold::token, Before::open,
         [](Mailbox& s) { return detached([&s] { s.search("sujet"); }); }, Ending::detached},
        {"launch restore asking for the mailbox profile", Hold::token, Before::storedWithoutKey,
         [](Mailbox& s) { return std::optional(s.start()); }, Ending::cancelled},
        {"sign-in opening the new account", Hold::token, Before::demo,
         [](Mailbox& s) { return std::optional(s.connect(std::nullopt)); }, Ending::cancelled},
        {"profile task", Hold::profile, Before::stored, [](Mailbox& s) { return std::optional(s.start()); },
         Ending::quiet},
        {"letters", Hold::token, Before::open,
         [](Mailbox& s) { return std::optional(ignoring(s.letters("t1"))); }, Ending::cancelled},
        {"letters at Gmail", Hold::server, Before::open,
         [](Mailbox& s) { return std::optional(ignoring(s.letters("t1"))); }, Ending::cancelled},
        {"attachment", Hold::token, Before::open,
         [remote](Mailbox& s) { return std::optional(ignoring(s.attachmentData(remote, "m1"))); }, Ending::cancelled},
        {"send", Hold::token, Before::open,
         [composition](Mailbox& s) {
             return std::optional(ignoring(s.send(composition, "bob@exemple.fr", "", "", QString("Salut"), "Bonjour", {})));
         },
         Ending::cancelled},
        {"send at Gmail", Hold::server, Before::open,
         [composition](Mailbox& s) {
             return std::optional(ignoring(s.send(composition, "bob@exemple.fr", "", "", QString("Salut"), "Bonjour", {})));
         },
         Ending::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerHold server;  // outlives the server whose thread it holds
        StoreFixture f;
        fill(f.gmail, 60);
        switch (c.before) {
        case Before::open:
            f.storeAccount();
            test::waitFor(f.store->start());
            EXPECT_TRUE(f.store->connected());
            EXPECT_EQ(f.store->conversations().size(), 50);
            break;
        case Before::storedWithoutKey:
            // The opening asks Gmail for the mailbox profile first.
            f.storeAccount();
            f.auth->stored->cacheKey.reset();
            break;
        case Before::stored:
            f.storeAccount();
            break;
        case Before::demo:
            test::waitFor(f.store->start());
            f.auth->signInResult = FakeAuthorization::account(f.gmail.address());
            break;
        }

        int held = 0;
        switch (c.hold) {
        case Hold::token:
            f.auth->tokenGate.close();
            break;
        case Hold::profile:
            f.auth->profileGate.close();
            break;
        case Hold::server:
            server.install(f);
            break;
        }
        std::optional<QCoro::Task<void>> task = c.start(*f.store);
        switch (c.hold) {
        case Hold::token:
            EXPECT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }, 20000));
            held = f.auth->tokenGate.waiting;
            break;
        case Hold::profile:
            EXPECT_TRUE(spinUntil([&] { return f.auth->profileGate.waiting > 0; }, 20000));
            held = f.auth->profileGate.waiting;
            break;
        case Hold::server:
            EXPECT_TRUE(spinUntil([&] { return server.answers.arrived() > 0; }, 20000));
            held = server.answers.arrived();
            break;
        }
        EXPECT_GT(held, 0);

        f.store.reset();
        f.auth->tokenGate.release();
        f.auth->profileGate.release();
        server.answers.release(held);
        EXPECT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting == 0 && f.auth->profileGate.waiting == 0; }));
        StoreFixture::drain();

        if (!task) {
            EXPECT_EQ(c.ending, Ending::detached);
        } else {
            const std::exception_ptr error = test::failureOf(std::move(*task));
            if (c.ending == Ending::cancelled)
                EXPECT_TRUE(error && isCancellation(error));
            else
                EXPECT_FALSE(error);
        }
        StoreFixture::drain();
        // Nothing asked of Gmail after the store went, beyond the one request held.
        if (c.hold == Hold::server) {
            EXPECT_EQ(server.answers.arrived(), held);
        }
    }
}

// A search still in its pause when the store goes never asks Gmail.
TEST(MailboxLifetime, SearchPauseEndsWithTheStore)
{
    StoreFixture f;
    fill(f.gmail, 3);
    f.storeAccount();
    test::waitFor(f.store->start());
    f.gmail.clearServed();
    f.store->search("sujet");
    EXPECT_TRUE(f.store->searching());
    f.store.reset();
    StoreFixture::drain();
    EXPECT_TRUE(f.gmail.served("threads").isEmpty());
}
