#pragma once

#include "auth/GoogleCredentials.h"
#include "auth/GoogleUserProfile.h"
#include "platform/Cancellation.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace veltrona {

// The sign-in session as the mailbox store holds it. GoogleAuth is the implementation.
class MailAuthorization {
public:
    virtual ~MailAuthorization() = default;

    // The account key of the signed-in address; absent until the address is known.
    virtual std::optional<QString> cacheKey() const = 0;
    virtual std::optional<QString> email() const = 0;
    virtual bool canSend() const = 0;
    virtual bool canModify() const = 0;

    // Loads the stored account (replacing the one held); answers whether there is one.
    virtual QCoro::Task<bool> restore() = 0;
    // Signs in through the browser, with `credentials` or else the stored account's client.
    // Answers nothing on success, or the text of a failed keyring save (the session then holds
    // for this run only). `cancellation` ends the wait for the browser at once. `onRefusal` is
    // called each time Google's refusal comes back while the wait goes on (it may be forged: a
    // code can still follow).
    virtual QCoro::Task<std::optional<QString>> connect(std::optional<GoogleCredentials> credentials,
                                                        Cancellation cancellation = {},
                                                        std::function<void()> onRefusal = {}) = 0;
    // Signs out: removes the stored account, then forgets the session.
    virtual QCoro::Task<void> disconnect() = 0;
    // Records the address Gmail reported, and its account key.
    virtual QCoro::Task<void> remember(QString email) = 0;
    // A valid access token, refreshed when 60 seconds or less remain (or when forced).
    virtual QCoro::Task<QString> token(bool forceRefresh) = 0;
    // The user's name and picture; nothing when not granted or on any failure.
    virtual QCoro::Task<std::optional<GoogleUserProfile>> userProfile() = 0;
};

}  // namespace veltrona
