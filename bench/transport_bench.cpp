// Costs on every Gmail request's path: the quota ledger round trip, and batch coding.
#include "gmail/Gmail.h"
#include "gmail/GmailBatch.h"
#include "gmail/GmailQuota.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veltrona;

namespace {

// One thread-metadata answer of about 6 KB, shaped like Gmail's.
QByteArray threadMetadata(int index)
{
    // Six messages with ids in hex from index * 10 + m. As m stays below 10, no two threads share
    // a message id: thread 2 covers 20 to 25, written "18c14" to "18c19".
    QByteArray messages;
    for (int m = 0; m < 6; ++m) {
        if (m)
            messages += ',';
        messages += R"({"id":"18c)" + QByteArray::number(index * 10 + m, 16)
            + R"(","internalDate":"1700000000000","labelIds":["INBOX","UNREAD","CATEGORY_UPDATES"],)"
              R"("snippet":"Bonjour, voici les nouvelles de la semaine avec quelques détails sur le projet et la suite",)"
              R"("payload":{"headers":[{"name":"From","value":"Élodie Martin <elodie.martin@exemple.fr>"},)"
              R"({"name":"Subject","value":"Réunion de lancement du projet Veltrona, ordre du jour et documents"},)"
              R"({"name":"To","value":"Équipe <equipe@exemple.fr>, Jean <jean@exemple.fr>"}]}})";
    }
    return R"({"id":"18c)" + QByteArray::number(index, 16) + R"(","snippet":"Bonjour","messages":[)" + messages + "]}";
}

// Builds the multipart body by hand. Each part has its own headers, a blank line, then a whole
// HTTP answer with status line, headers, another blank line and the JSON. The last delimiter
// carries two more dashes, which is how multipart marks the end.
QByteArray batchAnswer(const QByteArray& boundary, int parts)
{
    QByteArray body;
    for (int i = 0; i < parts; ++i) {
        body += "--" + boundary + "\r\nContent-Type: application/http\r\nContent-ID: <response-item" + QByteArray::number(i)
            + ">\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nVary: Origin\r\n\r\n"
            + threadMetadata(i) + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

void BM_BatchDecode(benchmark::State& state)
{
    const QByteArray body = batchAnswer("batch_abcDEF123", 10);
    // The boundary here has to equal the one given to batchAnswer, and the 10 passed to decode
    // equals the number of parts built.
    const QString contentType = "multipart/mixed; boundary=batch_abcDEF123";
    for (auto _ : state) {
        auto parts = GmailBatch::decode(body, contentType, 10);
        benchmark::DoNotOptimize(parts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
    state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_BatchDecode);

void BM_BatchRequest(benchmark::State& state)
{
    GmailClient client("ya29.token", &HttpSession::shared(), nullptr);
    QList<HttpRequest> requests;
    // The requests are built once, outside the timed loop, so only their assembly into a batch is
    // measured. Ids run from "18c00000" to "18c00009".
    for (int i = 0; i < 10; ++i)
        requests.push_back(client.makeRequest(
            {"threads", QString::number(0x18c00000 + i, 16)},
            {{"format", "metadata"}, {"fields", "id,snippet,messages(id,internalDate,labelIds,snippet,payload/headers)"},
             {"metadataHeaders", "From"}, {"metadataHeaders", "Subject"}}));
    for (auto _ : state) {
        auto batch = GmailBatch::request(requests, "ya29.token", GmailClient::defaultApiHost());
        benchmark::DoNotOptimize(batch);
    }
}
BENCHMARK(BM_BatchRequest);

// One admission on a ledger that holds a full minute of charges, read and written through the
// locked file exactly as every request does.
void BM_PacerRoundTrip(benchmark::State& state)
{
    QTemporaryDir dir;
    // The pacer reads this variable through a reference, so it is declared first and outlives the
    // pacer, as the ledger's folder does.
    double now = 800000000.0;
    GmailRequestPacer pacer(6000, 600, 60.0, dir.path(), [&now] { return now; });
    // Fills the ledger before timing: 500 admissions 0.12 s apart move the clock on by 60 s.
    for (int i = 0; i < 500; ++i) {
        pacer.admitOnce(10, GmailRequestPacer::Priority::Normal);
        now += 0.12;
    }
    for (auto _ : state) {
        double delay = pacer.admitOnce(10, GmailRequestPacer::Priority::Normal);
        benchmark::DoNotOptimize(delay);
        // Keeps the clock moving at the pace of the fill. With a still clock, all timed charges
        // would fall on the same instant and pile up.
        now += 0.12;
    }
}
BENCHMARK(BM_PacerRoundTrip);

}  // namespace
