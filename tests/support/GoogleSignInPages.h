#pragma once

#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace veltrona::test {

// Google's sign-in endpoints next to a GmailMailbox on one loopback server, for runs of the real
// program: the consent page grants every scope at once and redirects the browser back to the
// program's callback with a code; the token endpoint exchanges codes and refresh tokens for the
// mailbox's access token; the user-info endpoint describes the account.
class GoogleSignInPages {
public:
    explicit GoogleSignInPages(GmailMailbox& mailbox);
    ~GoogleSignInPages();

    // Answers every request of `server`: these pages first, then the mailbox.
    void serve(TestServer& server);

    // While held, every request waits unanswered (a minute at most) until release().
    void hold();
    void release();
    // Requests answered so far (held ones count once answered).
    int answered() const;
    // Requests that arrived while held and still wait.
    int waiting() const;

    static constexpr char refreshToken[] = "1//e2e-refresh";
    static constexpr char code[] = "4/0AbE2eCode";

    std::optional<ScriptedResponse> handle(const RecordedRequest& request);

private:
    GmailMailbox& mailbox_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int answered_ = 0;
    int waiting_ = 0;
};

}  // namespace veltrona::test
