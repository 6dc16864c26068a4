#include "gmail/GmailQuota.h"

#include "gmail/GmailError.h"
#include "model/JsonCoding.h"
#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace veltrona {

struct GmailRequestPacer::Shared {
    std::mutex mutex;  // one ledger computation at a time within the process
    Ledger memory;
    bool tidied = false;  // the folder's leftover temporary files were looked for
    bool inMemory = false;  // the ledger's files failed: the process paces on `memory` from now on
    std::optional<QString> failure;  // why, until someone takes it to tell the user
};

GmailRequestPacer::Ledger::Ledger() : limitedUntil(json::distantPast) {}

GmailRequestPacer::GmailRequestPacer(int limit, int reserve, double window, std::optional<QString> directory,
                                     WallClock clock)
    : limit_(limit),
      reserve_(reserve),
      window_(window),
      directory_(std::move(directory)),
      clock_(clock ? std::move(clock) : WallClock(&json::referenceNow)),
      shared_(std::make_shared<Shared>())
{
}

GmailRequestPacer::~GmailRequestPacer() = default;

GmailRequestPacer& GmailRequestPacer::shared()
{
    static GmailRequestPacer pacer(sharedLimit, sharedReserve, 60.0, files::cachesFolder());
    return pacer;
}

namespace {

constexpr char ledgerFile[] = "quota.json";
constexpr char lockFile[] = "quota.lock";

// A ledger that does not decode, or whose numbers make no sense, throws DecodingError.
GmailRequestPacer::Ledger decodeLedger(const QByteArray& bytes)
{
    const json::Json root = json::parse(bytes);
    json::requireObject(root);
    GmailRequestPacer::Ledger ledger;
    ledger.limitedUntil = json::requiredNumber(root, "limitedUntil");
    qint64 total = 0;
    for (const auto& element : json::requiredArray(root, "charges")) {
        json::requireObject(element);
        GmailRequestPacer::Charge charge;
        charge.date = json::requiredNumber(element, "date");
        const qint64 units = json::requiredInteger(element, "units");
        if (units < 0 || units > std::numeric_limits<int>::max() / 2)
            throw DecodingError(QStringLiteral("units out of range"));
        total += units;
        if (total > std::numeric_limits<int>::max() / 2)
            throw DecodingError(QStringLiteral("units out of range"));
        if (!std::isfinite(charge.date))
            throw DecodingError(QStringLiteral("bad date"));
        charge.units = static_cast<int>(units);
        ledger.charges.push_back(charge);
    }
    if (!std::isfinite(ledger.limitedUntil))
        throw DecodingError(QStringLiteral("bad date"));
    return ledger;
}

QByteArray encodeLedger(const GmailRequestPacer::Ledger& ledger)
{
    json::Json charges = json::Json::array();
    for (const auto& charge : ledger.charges) {
        json::Json object = json::Json::object();
        object["date"] = json::number(charge.date);
        object["units"] = charge.units;
        charges.push_back(std::move(object));
    }
    json::Json root = json::Json::object();
    root["charges"] = std::move(charges);
    root["limitedUntil"] = json::number(ledger.limitedUntil);
    return json::serialize(root);
}

}  // namespace

std::chrono::steady_clock::time_point GmailRequestPacer::heldFor(double seconds)
{
    return std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::max(seconds, 0.0) * 1000.0)));
}

template <typename F>
auto GmailRequestPacer::withLedger(F&& operation) -> decltype(operation(std::declval<Ledger&>()))
{
    std::lock_guard guard(shared_->mutex);
    if (!directory_ || shared_->inMemory)
        return operation(shared_->memory);

    // The ledger only paces requests: when its files cannot be used (read-only or full disk, a
    // folder in the way), pacing goes on in memory for this process instead of stopping all mail.
    auto intoMemory = [this](const FileError& error, const Ledger& ledger) {
        shared_->inMemory = true;
        shared_->memory = ledger;
        shared_->failure = error.description();
    };
    const QDir folder(*directory_);
    std::optional<files::ExclusiveLock> lock;
    try {
        files::ensurePrivateFolder(*directory_);
        lock.emplace(folder.filePath(QString::fromLatin1(lockFile)));
    } catch (const FileError& error) {
        intoMemory(error, Ledger());
        return operation(shared_->memory);
    }
    if (!shared_->tidied) {
        files::removeLeftovers(*directory_);
        shared_->tidied = true;
    }
    const QString ledgerPath = folder.filePath(QString::fromLatin1(ledgerFile));

    Ledger ledger;
    // A damaged or unreadable ledger must not stop all traffic for good: start afresh; the atomic
    // write below replaces it.
    try {
        if (auto bytes = files::readIfExists(ledgerPath))
            ledger = decodeLedger(*bytes);
    } catch (const DecodingError&) {
        ledger = Ledger();
    } catch (const FileError&) {
        ledger = Ledger();
    }
    auto write = [&] {
        try {
            files::writeAtomically(ledgerPath, encodeLedger(ledger), files::Durability::Cached);
        } catch (const FileError& error) {
            intoMemory(error, ledger);
        }
    };
    if constexpr (std::is_void_v<decltype(operation(ledger))>) {
        operation(ledger);
        write();
    } else {
        auto result = operation(ledger);
        write();
        return result;
    }
}

std::optional<QString> GmailRequestPacer::takeLedgerFailure()
{
    std::lock_guard guard(shared_->mutex);
    return std::exchange(shared_->failure, std::nullopt);
}

bool GmailRequestPacer::pacesInMemory() const
{
    std::lock_guard guard(shared_->mutex);
    return !directory_ || shared_->inMemory;
}

double GmailRequestPacer::computeDelay(Ledger& ledger, int units, int budget, double now) const
{
    // No answer pauses us beyond the longest pause: a limit further out comes from a clock set
    // back since (or a damaged ledger), and would hold every request of both processes back for
    // as long as the clock moved.
    if (ledger.limitedUntil - now > longestPause)
        ledger.limitedUntil = json::distantPast;
    const double remaining = ledger.limitedUntil - now;
    if (remaining > longestWait)
        throw GmailError::rateLimited(heldFor(remaining));
    if (remaining > 0)
        return remaining;

    // A charge dated after now was made before the clock went back: its minute is over.
    std::erase_if(ledger.charges,
                  [&](const Charge& charge) { return charge.date > now || now - charge.date >= window_; });

    qint64 excess = units - static_cast<qint64>(budget);
    for (const auto& charge : ledger.charges)
        excess += charge.units;
    if (excess < 1) {
        ledger.charges.push_back(Charge{now, units});
        return 0;
    }
    for (const auto& charge : ledger.charges) {
        excess -= charge.units;
        if (excess < 1)
            return std::max(charge.date + window_ - now, 0.001);
    }
    return window_;  // unreachable while units never exceed the budget
}

double GmailRequestPacer::admitOnce(int units, Priority priority)
{
    const int budget = priority == Priority::High ? limit_ : limit_ - reserve_;
    return withLedger([&](Ledger& ledger) { return computeDelay(ledger, units, budget, clock_()); });
}

void GmailRequestPacer::pauseOnce(double seconds)
{
    const double pause = std::min(seconds, longestPause);
    withLedger([&](Ledger& ledger) { ledger.limitedUntil = std::max(ledger.limitedUntil, clock_() + pause); });
}

QCoro::Task<void> GmailRequestPacer::wait(int units, Priority priority, Cancellation cancellation, WaitReport report)
{
    const int budget = priority == Priority::High ? limit_ : limit_ - reserve_;
    if (units < 1 || units > budget)
        throw GmailError::rateLimited();
    // Whatever ends the wait, the place that shows it hears that it is over.
    struct Ended {
        const WaitReport& report;
        bool told = false;
        ~Ended()
        {
            if (told)
                report(std::nullopt);
        }
    } ended{report};
    std::optional<std::chrono::steady_clock::time_point> since;
    for (;;) {
        cancellation.check();
        auto admit = [this, units, priority] { return admitOnce(units, priority); };
        const double delay = co_await runInPool(std::move(admit));
        if (delay == 0)
            co_return;
        const auto ms = std::chrono::milliseconds(static_cast<qint64>(std::ceil(delay * 1000.0)));
        const auto now = std::chrono::steady_clock::now();
        if (!since)
            since = now;
        if (report) {
            ended.told = true;
            report(PacerWait{*since, now + ms});
        }
        co_await sleepFor(ms, cancellation);
    }
}

QCoro::Task<void> GmailRequestPacer::pause(double seconds)
{
    auto record = [this, seconds] { pauseOnce(seconds); };
    co_await runInPool(std::move(record));
}

}  // namespace veltrona
