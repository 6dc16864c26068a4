#include "gmail/GmailError.h"
#include "gmail/GmailQuota.h"
#include "model/JsonCoding.h"
#include "platform/Files.h"
#include "support/Async.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace veltrona;
using Priority = GmailRequestPacer::Priority;

namespace {

// A ledger in a temporary folder and a clock the test moves by hand.
struct Fixture {
    QTemporaryDir dir;
    double now = 800000000.0;
    GmailRequestPacer pacer{6000, 600, 60.0, dir.path(), [this] { return now; }};

    QString ledgerPath() const { return QDir(dir.path()).filePath("quota.json"); }
    json::Json ledger() const
    {
        QFile file(ledgerPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return json::parse(file.readAll());
    }
    void writeLedger(const QByteArray& bytes) const
    {
        QFile file(ledgerPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

bool rateLimited(const std::function<void()>& body)
{
    try {
        body();
    } catch (const GmailError& error) {
        return error.kind() == GmailError::Kind::RateLimited;
    }
    return false;
}

}  // namespace

TEST(GmailQuota, BudgetsPerPriority)
{
    struct Case {
        int units;
        Priority priority;
        bool admitted;
    } cases[] = {
        {5400, Priority::Normal, true}, {5401, Priority::Normal, false}, {6000, Priority::High, true},
        {6001, Priority::High, false},  {0, Priority::Normal, false},    {-3, Priority::High, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.admitted) {
            test::waitFor(f.pacer.wait(c.units, c.priority));
            EXPECT_EQ(f.ledger()["charges"].size(), 1u);
        } else {
            EXPECT_TRUE(rateLimited([&] { test::waitFor(f.pacer.wait(c.units, c.priority)); })) << c.units;
            // Refused before any file access.
            EXPECT_FALSE(QFileInfo::exists(f.ledgerPath()));
        }
    }
}

TEST(GmailQuota, FirstWaitCreatesTheLedgerAndLock)
{
    Fixture f;
    test::waitFor(f.pacer.wait(10, Priority::Normal));
    const auto ledger = f.ledger();
    ASSERT_EQ(ledger["charges"].size(), 1u);
    EXPECT_EQ(ledger["charges"][0]["units"], 10);
    EXPECT_EQ(ledger["charges"][0]["date"].get<double>(), f.now);
    EXPECT_EQ(ledger["limitedUntil"].get<double>(), json::distantPast);
    // The distant past is written as a whole number.
    QFile raw(f.ledgerPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("\"limitedUntil\":-63114076800}"));
    const QFileInfo lock(QDir(f.dir.path()).filePath("quota.lock"));
    EXPECT_TRUE(lock.exists());
    EXPECT_EQ(lock.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

// A link planted in the lock's place is replaced by the lock file: the path it names is never
// created, and pacing stays shared through the files.
TEST(GmailQuota, ALinkInTheLocksPlaceIsReplaced)
{
    for (const char* target : {"missing/made", "quota.lock"}) {
        SCOPED_TRACE(target);
        Fixture f;
        const QString lock = QDir(f.dir.path()).filePath("quota.lock");
        ASSERT_TRUE(QFile::link(QDir(f.dir.path()).filePath(target), lock));
        test::waitFor(f.pacer.wait(10, Priority::Normal));
        EXPECT_FALSE(f.pacer.pacesInMemory());
        EXPECT_FALSE(QFileInfo(lock).isSymLink());
        EXPECT_TRUE(QFileInfo(lock).isFile());
        EXPECT_FALSE(QFileInfo::exists(QDir(f.dir.path()).filePath("missing")));
        EXPECT_EQ(f.ledger()["charges"].size(), 1u);
    }
}

TEST(GmailQuota, DelaysFollowTheSlidingWindow)
{
    Fixture f;
    // 5400 units of normal requests within the minute.
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(f.pacer.admitOnce(100, Priority::Normal), 0);
    // A further normal request must wait until the oldest charge leaves the window...
    EXPECT_DOUBLE_EQ(f.pacer.admitOnce(10, Priority::Normal), 60.0);
    // ...while a high-priority one still fits (5520 of 6000).
    EXPECT_EQ(f.pacer.admitOnce(120, Priority::High), 0);

    f.now += 59.5;
    EXPECT_NEAR(f.pacer.admitOnce(10, Priority::Normal), 0.5, 1e-9);
    // Charges exactly 60 seconds old no longer count.
    f.now += 0.5;
    EXPECT_EQ(f.pacer.admitOnce(10, Priority::Normal), 0);
}

TEST(GmailQuota, WaitsForEnoughOldCharges)
{
    Fixture f;
    // Charges of 40, 40 and 5300 units, one second apart; then 70 more units overshoot by 50.
    EXPECT_EQ(f.pacer.admitOnce(40, Priority::Normal), 0);
    f.now += 1;
    EXPECT_EQ(f.pacer.admitOnce(40, Priority::Normal), 0);
    f.now += 1;
    EXPECT_EQ(f.pacer.admitOnce(5300, Priority::Normal), 0);
    // The second charge must leave the window: it was made 1 s ago, so 59 s to go.
    EXPECT_DOUBLE_EQ(f.pacer.admitOnce(70, Priority::Normal), 59.0);
    EXPECT_EQ(f.ledger()["charges"].size(), 3u);  // nothing appended while waiting
}

TEST(GmailQuota, DelayHasAFloor)
{
    Fixture f;
    EXPECT_EQ(f.pacer.admitOnce(5400, Priority::Normal), 0);
    f.now += 60 - 1e-6;
    EXPECT_DOUBLE_EQ(f.pacer.admitOnce(1, Priority::Normal), 0.001);
}

TEST(GmailQuota, Pauses)
{
    Fixture f;
    f.pacer.pauseOnce(4);
    EXPECT_DOUBLE_EQ(f.pacer.admitOnce(1, Priority::High), 4.0);
    // A shorter pause never shortens a longer one.
    f.pacer.pauseOnce(30);
    f.pacer.pauseOnce(2);
    EXPECT_DOUBLE_EQ(f.ledger()["limitedUntil"].get<double>(), f.now + 30);
    EXPECT_TRUE(rateLimited([&] { f.pacer.admitOnce(1, Priority::High); }));
    f.now += 22;
    EXPECT_DOUBLE_EQ(f.pacer.admitOnce(1, Priority::High), 8.0);
    f.now += 8;
    EXPECT_EQ(f.pacer.admitOnce(1, Priority::High), 0);
}

// The pause and the charges are wall-clock dates shared with the helper: a clock set back (a
// machine waking with a corrected clock, a manual change) must not hold requests back for as long
// as it moved, in this process or the next.
TEST(GmailQuota, AClockSetBackEndsPausesAndMinutesItCannotHaveMeant)
{
    struct Case {
        const char* name;
        double pause;  // recorded before the clock moves; 0: none
        int charged;   // normal units charged before the clock moves
        double step;   // seconds the clock moves (negative: back)
        double delay;  // of a normal request of 10 units afterwards; -1: refused as rate limited
    } cases[] = {
        {"pause of 5 s, clock back an hour", 5, 0, -3600, 0},
        {"pause of 5 s, clock back 3 s", 5, 0, -3, 8},
        {"pause of 5 s, clock back a minute", 5, 0, -60, -1},
        {"the longest pause, clock back 1 s", GmailRequestPacer::longestPause, 0, -1, 0},
        {"a full minute, clock back an hour", 0, 5400, -3600, 0},
        {"a full minute, clock back 1 s", 0, 5400, -1, 0},
        {"a full minute, clock forward 30 s", 0, 5400, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.pause > 0)
            f.pacer.pauseOnce(c.pause);
        if (c.charged > 0) {
            EXPECT_EQ(f.pacer.admitOnce(c.charged, Priority::Normal), 0);
        }
        f.now += c.step;
        if (c.delay < 0) {
            EXPECT_TRUE(rateLimited([&] { f.pacer.admitOnce(10, Priority::Normal); }));
            continue;
        }
        EXPECT_DOUBLE_EQ(f.pacer.admitOnce(10, Priority::Normal), c.delay);
        if (c.delay == 0) {
            // Only the new charge is left.
            ASSERT_EQ(f.ledger()["charges"].size(), 1u);
            EXPECT_EQ(f.ledger()["charges"][0]["units"], 10);
        }
    }
}

TEST(GmailQuota, APauseIsNeverRecordedBeyondTheLongestPause)
{
    Fixture f;
    // A Retry-After of a year (a day's sending limit, a broken server) is asked again after the
    // longest pause instead of silencing the account.
    f.pacer.pauseOnce(31536000.0);
    EXPECT_DOUBLE_EQ(f.ledger()["limitedUntil"].get<double>(), f.now + GmailRequestPacer::longestPause);
    EXPECT_TRUE(rateLimited([&] { f.pacer.admitOnce(1, Priority::High); }));
    f.now += GmailRequestPacer::longestPause;
    EXPECT_EQ(f.pacer.admitOnce(1, Priority::High), 0);

    // A ledger that holds a limit no pause of ours can set (written by an earlier version, or
    // damaged) is taken as ended, and requests go on.
    for (const QByteArray& limit : {QByteArray::number(f.now + 31536000.0, 'f', 1), QByteArray("1e300"),
                                    QByteArray("1.7976931348623157e308")}) {
        f.writeLedger(QByteArray(R"({"charges":[],"limitedUntil":)") + limit + "}");
        EXPECT_EQ(f.pacer.admitOnce(1, Priority::High), 0) << limit.toStdString();
        EXPECT_EQ(f.ledger()["limitedUntil"].get<double>(), json::distantPast) << limit.toStdString();
    }
}

// A ledger written with other costs per request is read as it is: its charges age out with
// their minute.
TEST(GmailQuota, ALedgerOfAnEarlierVersionAgesOut)
{
    Fixture f;
    f.writeLedger(QByteArray(R"({"charges":[{"date":)") + QByteArray::number(f.now - 30, 'f', 1)
                  + R"(,"units":5995}],"limitedUntil":-63114076800})");
    EXPECT_DOUBLE_EQ(f.pacer.admitOnce(10, Priority::High), 30.0);
    f.now += 30;
    EXPECT_EQ(f.pacer.admitOnce(10, Priority::High), 0);
}

// What the place waiting for a request is told: the wait's start and expected end, then its end,
// whether the request went, was cancelled or failed.
TEST(GmailQuota, AWaitIsToldAsItStartsAndWhenItEnds)
{
    QTemporaryDir dir;
    GmailRequestPacer pacer(100, 0, 0.4, dir.path());
    std::vector<std::optional<PacerWait>> told;
    const GmailRequestPacer::WaitReport report = [&told](std::optional<PacerWait> wait) { told.push_back(wait); };

    // Admitted at once: nothing to tell.
    test::waitFor(pacer.wait(100, Priority::Normal, {}, report));
    EXPECT_TRUE(told.empty());

    // Held back until the first charge leaves the window.
    const auto before = std::chrono::steady_clock::now();
    test::waitFor(pacer.wait(10, Priority::Normal, {}, report));
    ASSERT_GE(told.size(), 2u);
    ASSERT_TRUE(told.front().has_value());
    EXPECT_GE(told.front()->since, before);
    EXPECT_GT(told.front()->until, told.front()->since);
    EXPECT_LE(told.front()->until - told.front()->since, std::chrono::milliseconds(400));
    EXPECT_FALSE(told.back().has_value());

    // Cancelled while held back.
    told.clear();
    GmailRequestPacer full(100, 0, 60.0, std::nullopt);
    EXPECT_EQ(full.admitOnce(100, Priority::Normal), 0);
    Cancellation cancellation;
    QTimer::singleShot(50, [cancellation] { cancellation.cancel(); });
    EXPECT_THROW(test::waitFor(full.wait(10, Priority::Normal, cancellation, report)), CancellationError);
    ASSERT_GE(told.size(), 2u);
    EXPECT_TRUE(told.front().has_value());
    EXPECT_FALSE(told.back().has_value());
}

TEST(GmailQuota, DamagedLedgerIsReplacedNotFatal)
{
    const QByteArray damaged[] = {
        "not json",
        R"({"charges":[]})",
        R"({"charges":[{"date":"x","units":1}],"limitedUntil":0})",
        R"({"charges":[{"date":1,"units":9223372036854775807}],"limitedUntil":0})",
        R"([1,2,3])",
        // Nested far beyond any ledger: refused before any walk over it.
        R"({"charges":[)" + QByteArray(50000, '[') + QByteArray(50000, ']') + R"(],"limitedUntil":0})",
    };
    for (const auto& bytes : damaged) {
        Fixture f;
        f.writeLedger(bytes);
        test::waitFor(f.pacer.wait(5, Priority::Normal));
        const auto ledger = f.ledger();
        EXPECT_EQ(ledger["charges"].size(), 1u) << bytes.toStdString();
        if (!ledger["charges"].empty()) {
            EXPECT_EQ(ledger["charges"][0]["units"], 5) << bytes.toStdString();
        }
    }
}

TEST(GmailQuota, FirstUseRemovesTheLeftoversOfKilledWrites)
{
    Fixture f;
    QProcess ended;
    ended.start("/bin/true", QStringList());
    ASSERT_TRUE(ended.waitForStarted());
    const QString pid = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    const QString leftover = QDir(f.dir.path()).filePath(".quota.json." + pid + ".veltrona-write-Q1w2E3");
    const QString usersFile = QDir(f.dir.path()).filePath("quota.json.Q1w2E3");
    for (const QString& path : {leftover, usersFile}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(f.pacer.admitOnce(5, Priority::Normal), 0);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(usersFile));
}

TEST(GmailQuota, UnknownKeysAreIgnoredAndOrderKept)
{
    Fixture f;
    f.writeLedger(R"({"extra":1,"limitedUntil":-63114076800,"charges":[{"units":3,"date":799999990.5}]})");
    EXPECT_EQ(f.pacer.admitOnce(2, Priority::Normal), 0);
    const auto charges = f.ledger()["charges"];
    ASSERT_EQ(charges.size(), 2u);
    EXPECT_EQ(charges[0]["units"], 3);
    EXPECT_DOUBLE_EQ(charges[0]["date"].get<double>(), 799999990.5);
}

namespace {

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Writes of more than `bytes` fail in this process while it lives, as on a full disk.
struct FileSizeCap {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = saved;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

}  // namespace

TEST(GmailQuota, UnusableLedgerFilesMovePacingIntoMemoryAndSaySoOnce)
{
    struct Case {
        const char* name;
        const char* named;  // the file the failure names
        std::function<void(const QString& folder)> breakIt;
        bool needsNonRoot = false;
    } cases[] = {
        {"lock file is a folder", "quota.lock", [](const QString& d) { QDir(d).mkdir("quota.lock"); }},
        {"ledger is a folder", "quota.json", [](const QString& d) { QDir(d).mkpath("quota.json/inside"); }},
        {"ledger folder is a file", "ledger", [](const QString& d) { QFile(d + "/ledger").open(QIODevice::WriteOnly); }},
        {"read-only folder", "quota.lock",
         [](const QString& d) { QFile::setPermissions(d, QFile::ReadOwner | QFile::ExeOwner); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && runningAsRoot())
            continue;  // permissions do not hold back root
        QTemporaryDir dir;
        const QString folder = QString(c.named) == "ledger" ? dir.path() + "/ledger" : dir.path();
        c.breakIt(dir.path());
        GmailRequestPacer pacer(6000, 600, 60.0, folder, [] { return 800000000.0; });

        EXPECT_EQ(pacer.admitOnce(5000, Priority::Normal), 0);
        EXPECT_TRUE(pacer.pacesInMemory());
        const std::optional<QString> failure = pacer.takeLedgerFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QDir(dir.path()).filePath(c.named))) << failure->toStdString();
        EXPECT_FALSE(pacer.takeLedgerFailure().has_value());

        // Pacing goes on with the charges of this process, and nothing more is said.
        EXPECT_GT(pacer.admitOnce(401, Priority::Normal), 0);
        EXPECT_EQ(pacer.admitOnce(400, Priority::Normal), 0);
        EXPECT_EQ(pacer.admitOnce(600, Priority::High), 0);
        EXPECT_FALSE(pacer.takeLedgerFailure().has_value());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(GmailQuota, AFullDiskMovesPacingIntoMemoryKeepingTheChargeJustMade)
{
    Fixture f;
    EXPECT_EQ(f.pacer.admitOnce(3000, Priority::Normal), 0);
    {
        // The ledger of two charges no longer fits.
        const FileSizeCap cap(static_cast<rlim_t>(QFileInfo(f.ledgerPath()).size() + 10));
        EXPECT_EQ(f.pacer.admitOnce(2000, Priority::Normal), 0);
    }
    EXPECT_TRUE(f.pacer.pacesInMemory());
    const std::optional<QString> failure = f.pacer.takeLedgerFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(f.ledgerPath())) << failure->toStdString();
    // 5000 of 5400 are charged in memory; the file keeps the one charge it had.
    EXPECT_GT(f.pacer.admitOnce(401, Priority::Normal), 0);
    EXPECT_EQ(f.pacer.admitOnce(400, Priority::Normal), 0);
    EXPECT_EQ(f.ledger()["charges"].size(), 1u);
}

TEST(GmailQuota, UnreadableOrHugeLedgersAreReplacedLikeDamagedOnes)
{
    // A ledger of one charge of 100 units, followed by zero bytes up to `size` (sparse).
    auto padded = [](const QString& ledger, qint64 size) {
        QFile file(ledger);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"charges":[{"date":799999990,"units":100}],"limitedUntil":-63114076800})");
        ASSERT_TRUE(file.resize(size));
    };
    struct Case {
        const char* name;
        std::function<void(const QString& ledger)> damage;
        bool kept;  // the old charge still counts
        bool needsNonRoot = false;
    } cases[] = {
        {"link to itself", [](const QString& l) { QFile::link(l, l); }, false},
        {"at the size limit", [&](const QString& l) { padded(l, files::storedFileLimit); }, true},
        {"one byte over the size limit", [&](const QString& l) { padded(l, files::storedFileLimit + 1); }, false},
        {"no permission",
         [&](const QString& l) {
             padded(l, 200);
             QFile::setPermissions(l, {});
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && runningAsRoot())
            continue;  // permissions do not hold back root
        Fixture f;
        c.damage(f.ledgerPath());
        EXPECT_EQ(f.pacer.admitOnce(7, Priority::Normal), 0);
        EXPECT_FALSE(f.pacer.pacesInMemory());
        EXPECT_FALSE(f.pacer.takeLedgerFailure().has_value());
        EXPECT_FALSE(QFileInfo(f.ledgerPath()).isSymLink());
        const auto charges = f.ledger()["charges"];
        ASSERT_EQ(charges.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(charges.back()["units"], 7);
    }
}

TEST(GmailQuota, InMemoryLedgerTouchesNoFile)
{
    GmailRequestPacer pacer(100, 10, 60.0, std::nullopt);
    EXPECT_EQ(pacer.admitOnce(90, Priority::Normal), 0);
    EXPECT_GT(pacer.admitOnce(1, Priority::Normal), 0);
    EXPECT_EQ(pacer.admitOnce(10, Priority::High), 0);
}

TEST(GmailQuota, CancelledSleepEndsPromptlyWithoutCharge)
{
    QTemporaryDir dir;
    GmailRequestPacer pacer(100, 0, 60.0, dir.path());
    EXPECT_EQ(pacer.admitOnce(100, Priority::Normal), 0);
    Cancellation cancellation;
    QTimer::singleShot(50, [cancellation] { cancellation.cancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(test::waitFor(pacer.wait(10, Priority::Normal, cancellation)), CancellationError);
    EXPECT_LT(timer.elapsed(), 5000);
    QFile file(QDir(dir.path()).filePath("quota.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::parse(file.readAll())["charges"].size(), 1u);
}

TEST(GmailQuota, ShortPauseIsSleptOut)
{
    QTemporaryDir dir;
    GmailRequestPacer pacer(6000, 600, 60.0, dir.path());
    // Timed from before the pause is recorded: the wait must cover all of it.
    QElapsedTimer timer;
    timer.start();
    test::waitFor(pacer.pause(0.3));
    test::waitFor(pacer.wait(1, Priority::Normal));
    EXPECT_GE(timer.elapsed(), 290);
}

// Two processes charging one ledger at the same moment see each other's charges: within any
// window their admitted units never exceed the budget.
TEST(GmailQuota, TwoProcessesShareOneBudget)
{
    QTemporaryDir dir;
    const QString program = QString::fromLocal8Bit(pacer_child_PATH);
    QProcess first, second;
    const QStringList arguments = {dir.path(), "40"};
    first.start(program, arguments);
    second.start(program, arguments);
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    // Each line: the admission time (reference seconds) of one charge of 10 units.
    std::vector<double> times;
    for (QProcess* process : {&first, &second})
        for (const QByteArray& line : process->readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                times.push_back(line.toDouble());
    ASSERT_EQ(times.size(), 80u);
    std::sort(times.begin(), times.end());
    // Child pacers: limit 100, no reserve, window 0.5 s, 10 units per request.
    for (size_t i = 0; i < times.size(); ++i) {
        int units = 0;
        for (size_t j = i; j < times.size() && times[j] - times[i] < 0.5 - 1e-3; ++j)
            units += 10;
        EXPECT_LE(units, 100) << "window starting at charge " << i;
    }
}
