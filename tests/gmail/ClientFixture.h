#pragma once

// A Gmail client aimed at the loopback mailbox, with a pacer whose clock jumps ahead at every
// reading: recorded pauses are kept in the ledger but never slept out, so rate-limit paths run at
// full speed and the pauses can still be read back.
#include "gmail/Gmail.h"
#include "model/JsonCoding.h"
#include "support/Async.h"
#include "support/ExpectError.h"
#include "support/GmailMailbox.h"
#include "support/QuotaLedger.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace veltrona::test {

struct ClientFixture : ::testing::Test {
    static constexpr double clockStep = 1000.0;

    // Before the server, which answers from its own thread with this account until it stops.
    GmailMailbox box;
    TestServer server;
    QTemporaryDir dir;
    std::atomic<long long> ticks{800000};
    GmailRequestPacer pacer{1000000, 1000, 60.0, dir.path(), [this] { return clockStep * double(++ticks); }};
    GmailClient client{"test-token", &HttpSession::shared(), &pacer, server.url()};

    ClientFixture() { box.serve(server); }

    json::Json ledger() const
    {
        QFile file(QDir(dir.path()).filePath("quota.json"));
        if (!file.open(QIODevice::ReadOnly))
            return json::Json::object();
        return json::parse(file.readAll());
    }
    // The length of the last pause recorded (clock readings are whole multiples of the step).
    double lastPause() const
    {
        const json::Json root = ledger();
        if (!root.contains("limitedUntil"))
            return 0;
        const double until = root["limitedUntil"].get<double>();
        return until < 0 ? 0 : std::fmod(until, clockStep);
    }
    // The units charged, in order.
    QList<int> charges() const { return chargedUnits(dir.path()); }
};

// Rows as `onUpdate` saw them: "id" for a row, "-id" for a removal.
struct UpdateLog {
    QStringList seen;
    ConversationUpdate callback()
    {
        return [this](const QString& id, const std::optional<Conversation>& row) { seen.push_back(row ? id : u'-' + id); };
    }
};

inline QStringList rowIds(const QList<Conversation>& rows)
{
    QStringList ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

template <typename Error, typename F>
Error expectThrow(F&& body)
{
    return expectError<Error>(std::forward<F>(body));
}

}  // namespace veltrona::test
