// Mail reading end to end against the loopback Gmail mailbox: a full synchronisation of a
// 500-thread inbox, and a 40-message thread of about 2 MB read into letters.
#include "LargeThread.h"
#include "gmail/Gmail.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace veltrona;
using namespace veltrona::test;

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return cpuSeconds(CLOCK_MONOTONIC);
}

// Wall time, the calling thread's CPU time (the main thread of the program: coroutine steps,
// callbacks, request building) and the whole process's CPU time (which also holds the pool's
// decoding and the loopback server's own work).
struct Meter {
    double wall = 0, thread = 0, process = 0;
    double wall0 = 0, thread0 = 0, process0 = 0;
    void start()
    {
        wall0 = wallSeconds();
        thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    }
    void stop()
    {
        wall += wallSeconds() - wall0;
        thread += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    }
    void report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["wall_ms"] = wall / n * 1000;
        state.counters["main_cpu_ms"] = thread / n * 1000;
        state.counters["process_cpu_ms"] = process / n * 1000;
        state.counters["main_cpu_share"] = thread / wall;
    }
};

void BM_FullSynchronisation500(benchmark::State& state)
{
    TestServer server;
    GmailMailbox box;
    box.serve(server);
    const QString cursor = box.historyId();
    for (int i = 0; i < 500; ++i) {
        const QString id = QString("t%1").arg(i, 4, 10, QChar('0'));
        box.add(Mail(id + "m1").thread(id).from("Élodie Martin <elodie.martin@exemple.fr>").to("moi@exemple.fr")
                    .subject("Réunion de lancement du projet, ordre du jour " + id).labels({"INBOX", "UNREAD"})
                    .text("Bonjour, voici les nouvelles de la semaine avec quelques détails sur le projet et la suite."));
        box.add(Mail(id + "m2").thread(id).from("moi@exemple.fr").to("Élodie Martin <elodie.martin@exemple.fr>")
                    .subject("Re: Réunion " + id).labels({"SENT"}).text("Merci, à bientôt."));
    }
    // An in-memory ledger with a budget nothing reaches: the pacer never holds a request back.
    GmailRequestPacer pacer(1000000000, 0, 60.0, std::nullopt);
    Meter meter;
    int rows = 0;
    for (auto _ : state) {
        box.clearServed();
        server.clearRequests();
        GmailClient client("test-token", &HttpSession::shared(), &pacer, server.url());
        rows = 0;
        meter.start();
        auto result = test::waitFor(client.synchronize(MailFolder::inbox, cursor, {}, std::nullopt, std::nullopt,
                                                       [&rows](const QString&, const std::optional<Conversation>& row) { rows += row ? 1 : 0; }));
        meter.stop();
        benchmark::DoNotOptimize(result);
    }
    meter.report(state);
    state.counters["rows"] = rows;
    state.counters["requests"] = static_cast<double>(server.requests().size());
}
BENCHMARK(BM_FullSynchronisation500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLargeThread(benchmark::State& state)
{
    TestServer server;
    GmailMailbox box;
    box.serve(server);
    bench::addLargeThread(box);
    GmailRequestPacer pacer(1000000000, 0, 60.0, std::nullopt);
    Meter meter;
    qsizetype bytes = 0;
    for (auto _ : state) {
        server.clearRequests();
        GmailClient client("test-token", &HttpSession::shared(), &pacer, server.url());
        meter.start();
        QList<Letter> letters = test::waitFor(client.letters("big"));
        meter.stop();
        benchmark::DoNotOptimize(letters);
    }
    for (const auto& request : server.requests())
        bytes += request.body.size();
    meter.report(state);
    state.counters["requests"] = static_cast<double>(server.requests().size());
    // The size of the thread answer, as the client received it.
    GmailClient probe("test-token", &HttpSession::shared(), &pacer, server.url());
    const HttpResponse answer = test::waitFor(HttpSession::shared().send(probe.makeRequest({"threads", "big"}, {{"format", "full"}})));
    state.counters["thread_bytes"] = static_cast<double>(answer.body.size());
}
BENCHMARK(BM_ReadLargeThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
