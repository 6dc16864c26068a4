/*
 * Plays a sign-in session from fields the test sets, so both the outcome and the timing of each
 * call are in the test's hands. `current` is the live session the getters read, `stored` is what a
 * restore brings back and `signInResult` what a sign-in yields. connect() leaves the session
 * without an address until remember() gives it one, so they are called in that order. The gates
 * suspend a call before its outcome is decided, so a test can change the fields while it hangs.
 */
#pragma once

#include "auth/MailAuthorization.h"
#include "auth/SignInError.h"
#include "store/ConversationCache.h"
#include "support/Gate.h"

#include <functional>
#include <optional>

namespace veltrona::test {

// A sign-in session of the test's own making, for the races the real one cannot be steered into.
class FakeAuthorization final : public MailAuthorization {
public:
    struct Account {
        std::optional<QString> email;
        std::optional<QString> cacheKey;
        bool canSend = true;
        bool canModify = true;
    };

    std::optional<Account> stored;   // what restore() finds
    std::optional<Account> current;  // the session
    std::optional<Account> signInResult;  // what connect() signs into
    std::optional<QString> keychainFailureOnConnect;
    int refusalsWhileWaiting = 0;  // refusals connect() tells before its wait
    std::exception_ptr restoreFailure;
    std::exception_ptr disconnectFailure;
    std::exception_ptr rememberFailure;
    QString accessToken = "test-token";
    QString refreshedToken = "test-token";
    int tokenRequests = 0;
    int forcedTokenRequests = 0;
    std::function<void()> onForcedRefresh;  // runs before a forced refresh answers
    std::exception_ptr tokenFailure;        // every token request fails with it
    std::optional<GoogleUserProfile> profile;
    int profileRequests = 0;
    Gate tokenGate;
    Gate profileGate;  // holds userProfile() before it answers
    Gate restoreGate;  // holds restore() until released
    Gate connectGate;  // holds connect() (the wait for the browser) until released

    static Account account(const QString& email, bool send = true, bool modify = true)
    {
        return Account{email, ConversationCache::accountKey(email), send, modify};
    }

    std::optional<QString> cacheKey() const override { return current ? current->cacheKey : std::nullopt; }
    std::optional<QString> email() const override { return current ? current->email : std::nullopt; }
    // The right to modify includes the right to send: an account with canSend false and canModify
    // true still answers true.
    bool canSend() const override { return current && (current->canSend || current->canModify); }
    bool canModify() const override { return current && current->canModify; }

    QCoro::Task<bool> restore() override
    {
        co_await restoreGate.pass();
        if (restoreFailure)
            std::rethrow_exception(restoreFailure);
        // With nothing stored this also ends a session that was open, and the answer is false.
        current = stored;
        co_return stored.has_value();
    }
    QCoro::Task<std::optional<QString>> connect(std::optional<GoogleCredentials>, Cancellation cancellation,
                                                std::function<void()> onRefusal) override
    {
        // Told before the gate, so a test holding connectGate sees the refusals while the wait
        // still lasts.
        for (int i = 0; i < refusalsWhileWaiting && onRefusal; ++i)
            onRefusal();
        co_await connectGate.pass();
        // Looked at after the gate and before the session changes, so a cancellation made during
        // the wait is taken into account.
        cancellation.check();
        if (!signInResult)
            throw SignInError::expired();
        current = signInResult;
        // The session exists from here on, but email() and cacheKey() answer nothing until
        // remember() names it.
        current->email.reset();
        current->cacheKey.reset();
        // This failure is returned, not thrown: the sign-in itself has succeeded and `current`
        // stays set.
        std::optional<QString> failure = keychainFailureOnConnect;
        co_return failure;
    }
    QCoro::Task<void> disconnect() override
    {
        // Thrown before the resets, so a failed disconnect leaves both the session and the stored
        // account in place.
        if (disconnectFailure)
            std::rethrow_exception(disconnectFailure);
        current.reset();
        stored.reset();
        co_return;
    }
    QCoro::Task<void> remember(QString address) override
    {
        if (!current)
            throw SignInError::expired();
        current->email = address;
        current->cacheKey = ConversationCache::accountKey(address);
        // Thrown after the session is named: the caller sees a failure, yet email() already
        // answers with the address.
        if (rememberFailure)
            std::rethrow_exception(rememberFailure);
        co_return;
    }
    QCoro::Task<QString> token(bool forceRefresh) override
    {
        // Counted before the gate, so a test can see that a request has arrived while it is still
        // held.
        ++tokenRequests;
        co_await tokenGate.pass();
        if (tokenFailure)
            std::rethrow_exception(tokenFailure);
        if (!current)
            throw SignInError::expired();
        if (forceRefresh) {
            ++forcedTokenRequests;
            // Runs before the new token is taken, so the callback can still set `refreshedToken`
            // for this very answer.
            if (onForcedRefresh)
                onForcedRefresh();
            accessToken = refreshedToken;
        }
        QString copy = accessToken;
        co_return copy;
    }
    QCoro::Task<std::optional<GoogleUserProfile>> userProfile() override
    {
        ++profileRequests;
        co_await profileGate.pass();
        std::optional<GoogleUserProfile> copy = profile;
        co_return copy;
    }
};

}  // namespace veltrona::test
