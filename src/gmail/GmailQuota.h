#pragma once

#include "platform/Cancellation.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veltrona {

// A request held back by the pacer, as the place waiting for it tells the reader: since when it
// waits and when it expects to go, on the steady clock.
struct PacerWait {
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point until;
    bool operator==(const PacerWait&) const = default;
};

// What Gmail charges a request against the user's quota, per method; a batch request costs the
// sum of the requests it holds.
namespace gmailCost {
constexpr int getProfile = 1;
constexpr int historyList = 2;
constexpr int threadsList = 10;
constexpr int threadsGet = 10;  // any format
constexpr int threadsModify = 10;
constexpr int messagesGet = 5;  // any format
constexpr int attachmentsGet = 5;
constexpr int messagesSend = 100;
}  // namespace gmailCost

// Keeps every Gmail request of the account within a budget of quota units per sliding window and
// holds all requests back after Gmail answered with a rate limit. The state lives in "quota.json"
// (guarded by an exclusive lock on "quota.lock") so the window process and the background helper
// share one budget. When those files cannot be used, the process paces in memory from then on.
class GmailRequestPacer {
public:
    enum class Priority { Normal, High };

    struct Charge {
        double date = 0;  // seconds since 1 January 2001, wall clock
        int units = 0;
    };
    struct Ledger {
        std::vector<Charge> charges;  // oldest first
        double limitedUntil;          // seconds since 1 January 2001
        Ledger();
    };

    // Seconds since 1 January 2001; injectable so tests can move time.
    using WallClock = std::function<double()>;
    // Told of a request's wait as it starts and each time it is measured again, then told nothing
    // (an empty value) once the request was charged, failed or was cancelled.
    using WaitReport = std::function<void(std::optional<PacerWait>)>;

    GmailRequestPacer(int limit, int reserve, double window, std::optional<QString> directory,
                      WallClock clock = {});
    ~GmailRequestPacer();
    GmailRequestPacer(const GmailRequestPacer&) = delete;
    GmailRequestPacer& operator=(const GmailRequestPacer&) = delete;

    // Gmail allows 15,000 units a user and minute; the pacer stays 3,000 under that (for the clock
    // and the counting of the two processes to differ from Gmail's), and keeps 2,000 of its 12,000
    // for what the reader waits for: 200 letters, or a search page and 149 letters.
    static constexpr int sharedLimit = 12000;
    static constexpr int sharedReserve = 2000;
    // limit 12,000, reserve 2,000, window 60 s, ledger in the caches folder.
    static GmailRequestPacer& shared();

    // Returns once the request has been charged. Throws GmailError::rateLimited when the units can
    // never fit or a recorded pause has more than 8 seconds to run, CancellationError when
    // cancelled. A file failure of the ledger is no error: see takeLedgerFailure().
    QCoro::Task<void> wait(int units, Priority priority, Cancellation cancellation = {}, WaitReport report = {});
    // Holds every request back for at least `seconds` from now.
    QCoro::Task<void> pause(double seconds);

    int limit() const { return limit_; }
    int reserve() const { return reserve_; }
    double window() const { return window_; }
    const std::optional<QString>& directory() const { return directory_; }

    // Blocking forms of one ledger computation, for the thread pool and for tests: the delay in
    // seconds before the request fits (0 means it was charged).
    double admitOnce(int units, Priority priority);
    void pauseOnce(double seconds);

    // The text of the file failure that moved the ledger into memory, given once: to the first
    // caller after the failure, none to the others.
    std::optional<QString> takeLedgerFailure();
    // No ledger folder, or the ledger's files failed.
    bool pacesInMemory() const;

    static constexpr double longestWait = 8.0;
    // The longest pause an answer can set. The pause is a wall-clock date shared with the helper:
    // one that lies further ahead, like a charge dated after now, comes from a clock that was set
    // back, and counts as over. Longer answers (a day's sending limit) are asked again after it.
    static constexpr double longestPause = 120.0;

    // The steady-clock moment `seconds` from now: when a pause that long ends.
    static std::chrono::steady_clock::time_point heldFor(double seconds);

private:
    double computeDelay(Ledger& ledger, int units, int budget, double now) const;
    template <typename F>
    auto withLedger(F&& operation) -> decltype(operation(std::declval<Ledger&>()));

    int limit_;
    int reserve_;
    double window_;
    std::optional<QString> directory_;
    WallClock clock_;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace veltrona
