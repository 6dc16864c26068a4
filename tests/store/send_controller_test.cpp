// The store's sends, held at the token gate and let go, state by state, against the loopback
// Gmail account.
#include "StoreFixture.h"

#include "model/MailSendError.h"
#include "store/SendController.h"

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;
using State = SendController::State;

namespace {

// Brings the store to the point where it can send: started, loaded and done restoring. It returns
// void because ASSERT_TRUE returns from the function it stands in.
void open(StoreFixture& f)
{
    f.storeAccount();
    test::waitFor(f.store->start());
    ASSERT_TRUE(spinUntil([&] { return !f.store->isLoading() && !f.store->restoring() && f.store->canSend(); }));
}

SendRequest note(const QString& text)
{
    return SendRequest{MailComposition{}, QStringLiteral("bob@exemple.fr"), {}, {}, QStringLiteral("Objet"), text, {}};
}

}  // namespace

TEST(SendController, StepsFromIdleThroughSendingToItsOutcomeAndTellsTheHostFirst)
{
    struct Case {
        const char* name;
        bool gmailAllowsSending;
        State end;
    } cases[] = {{"sent", true, State::sent}, {"refused", false, State::failed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        open(f);
        // Applied after open(), which has already waited for canSend, so in the refused case the
        // refusal meets the send itself.
        f.gmail.setScopes(true, c.gmailAllowsSending);
        SendController& sends = f.store->sends();
        const SendRequest request = note(QStringLiteral("Bonjour"));
        const QUuid id = request.composition.id;
        EXPECT_EQ(sends.state(id), State::idle);

        QStringList heard;
        std::optional<SendOutcome> hostSaw;
        QObject::connect(&sends, &SendController::stateChanged, [&](const QUuid& which, State state) {
            if (which == id)
                heard << QStringLiteral("state %1").arg(int(state));
        });
        QObject::connect(&sends, &SendController::ended, [&](const QUuid& which, const SendOutcome&) {
            if (which == id)
                heard << QStringLiteral("ended");
        });

        // Closed before send() so that the send stops short of Gmail, which leaves time to observe
        // the sending state and the rejected second send.
        f.auth->tokenGate.close();
        ASSERT_TRUE(sends.send(request, [&](const SendOutcome& outcome) {
            heard << QStringLiteral("host");
            hostSaw = outcome;
            // The host already sees the send over.
            EXPECT_EQ(sends.state(id), c.end);
        }));
        EXPECT_EQ(sends.state(id), State::sending);
        EXPECT_TRUE(sends.sending(id));
        // The same composition is not sent twice while its send runs.
        EXPECT_FALSE(sends.send(request));
        // Waits until the send has reached the gate, so the zero count that follows shows it being
        // held there, not merely slow to start.
        ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }));
        EXPECT_EQ(f.gmail.served("messages/send").size(), 0);

        f.auth->tokenGate.release();
        ASSERT_TRUE(spinUntil([&] { return hostSaw.has_value(); }, 15000));
        EXPECT_EQ(sends.state(id), c.end);
        // Inside the callback state() already gives the outcome, yet stateChanged announces it
        // last, after the host and ended. Nothing spins between the wait and this check, so both
        // signals have to arrive before the wait returns.
        EXPECT_EQ(heard, (QStringList{QStringLiteral("state %1").arg(int(State::sending)), QStringLiteral("host"),
                                      QStringLiteral("ended"), QStringLiteral("state %1").arg(int(c.end))}));
        // Holds for the refused case as well: Gmail received the request once and turned it down,
        // and it was not repeated.
        EXPECT_EQ(f.gmail.served("messages/send").size(), 1);
        EXPECT_EQ(hostSaw->sent.has_value(), c.end == State::sent);
        EXPECT_FALSE(hostSaw->cancelled);
        if (c.end == State::sent) {
            EXPECT_FALSE(f.gmail.rawSource(hostSaw->sent->id).isEmpty());
            EXPECT_FALSE(sends.failure(id));
        } else {
            ASSERT_TRUE(hostSaw->failure);
            EXPECT_EQ(sends.failure(id), hostSaw->failure);
            EXPECT_EQ(*hostSaw->failure, MailSendError::permission().description());
        }
        // Another composition is independent of this one.
        EXPECT_EQ(sends.state(QUuid::createUuid()), State::idle);
    }
}

TEST(SendController, AStoreGoneWhileItsSendIsHeldRunsNoHostEffect)
{
    StoreFixture f;
    open(f);
    int hostEffects = 0;
    f.auth->tokenGate.close();
    ASSERT_TRUE(f.store->sends().send(note(QStringLiteral("Bonjour")), [&](const SendOutcome&) { ++hostEffects; }));
    ASSERT_TRUE(spinUntil([&] { return f.auth->tokenGate.waiting > 0; }));
    // Destroys the store while its send still waits. The gate is released only afterwards, so the
    // held work resumes with no store behind it, and the host callback must stay unrun.
    f.store.reset();
    f.auth->tokenGate.release();
    spinUntil([&] { return f.auth->tokenGate.waiting == 0; });
    StoreFixture::drain();
    // The condition is always false, so this spins for its full timeout and gives a late callback
    // the chance to show up before the count is checked.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(hostEffects, 0);
}

// Gmail takes the message, then the connection goes before its answer (or partway through it): the
// message is in the account once, and the user is told the send was not confirmed.
TEST(SendController, AnAnswerLostAfterGmailTookTheMessageIsNotConfirmed)
{
    for (const qsizetype cutAfter : {0, 60}) {
        SCOPED_TRACE(cutAfter);
        StoreFixture f;
        open(f);
        // Taken before the send, so the last check can show exactly one new thread even though the
        // outcome is a failure.
        const QStringList before = f.gmail.threadIds();
        f.gmail.fail("messages/send", Fault::cut(cutAfter));
        std::optional<SendOutcome> outcome;
        const SendRequest request = note(QStringLiteral("Bonjour"));
        ASSERT_TRUE(f.store->sends().send(request, [&](const SendOutcome& ended) { outcome = ended; }));
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 15000));
        EXPECT_EQ(outcome->failure, MailSendError::uncertain().description());
        EXPECT_EQ(f.store->sends().state(request.composition.id), State::failed);
        // Leaves time for a repeated request to appear; an automatic retry could put the message
        // in the account twice.
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(f.gmail.served("messages/send").size(), 1);
        EXPECT_EQ(f.gmail.threadIds().size(), before.size() + 1);
    }
}
