// Writing an outgoing message with one large attachment, and its base64url send body: speed, and
// how much memory the work needs beyond the attachment itself.
#include "gmail/GmailSending.h"
#include "model/MailComposition.h"
#include "model/MimeWriter.h"
#include "model/OutgoingAttachment.h"

#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>

using namespace veltrona;

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

MailComposition newMessage()
{
    MailComposition composition;
    composition.id = QUuid("{6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e}");
    return composition;
}

const MailRecipients& recipients()
{
    static const MailRecipients value(u"alice@exemple.fr, bob@exemple.fr", u"", u"");
    return value;
}

QByteArray writeMessage(const QList<OutgoingAttachment>& attachments)
{
    return newMessage().mime("moi@exemple.fr", recipients(), QStringLiteral("Rapport annuel"),
                             QStringLiteral("Bonjour,\nvoici le rapport.\n"), std::nullopt, attachments);
}

// Resident-set figures of this process, in bytes ("VmRSS" or "VmHWM").
qint64 statusBytes(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field)) + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Lets the next "VmHWM" reading start from the current resident set.
void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_WriteMessage(benchmark::State& state)
{
    const QList<OutgoingAttachment> attachments{
        OutgoingAttachment{QUuid::createUuid(), "rapport.pdf", randomBytes(state.range(0) * 1'000'000)}};
    for (auto _ : state) {
        QByteArray message = writeMessage(attachments);
        benchmark::DoNotOptimize(message.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 1'000'000);
}
BENCHMARK(BM_WriteMessage)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_SendBody(benchmark::State& state)
{
    const qsizetype size = state.range(0) * 1'000'000;
    const QList<OutgoingAttachment> attachments{OutgoingAttachment{QUuid::createUuid(), "rapport.pdf", randomBytes(size)}};
    double peakRatio = 0;
    for (auto _ : state) {
        resetPeak();
        const qint64 before = statusBytes("VmRSS:");
        QByteArray body = submissionBody(QStringLiteral("18c0ffee"), writeMessage(attachments));
        benchmark::DoNotOptimize(body.data());
        // Memory held beyond what was resident before, attachment included in the ratio's numerator.
        const qint64 extra = statusBytes("VmHWM:") - before;
        peakRatio = std::max(peakRatio, static_cast<double>(extra + size) / static_cast<double>(size));
        state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["peak_x_attachment"] = peakRatio;
}
BENCHMARK(BM_SendBody)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_EncodeBodyOnly(benchmark::State& state)
{
    const QByteArray message = writeMessage({OutgoingAttachment{QUuid::createUuid(), "r.pdf", randomBytes(state.range(0) * 1'000'000)}});
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray copy(message.constData(), message.size());
        state.ResumeTiming();
        QByteArray body = submissionBody(std::nullopt, std::move(copy));
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * message.size());
}
BENCHMARK(BM_EncodeBodyOnly)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// The base64 lines alone, for comparison with a plain memory copy.
void BM_Base64Lines(benchmark::State& state)
{
    const QByteArray data = randomBytes(20'000'000);
    for (auto _ : state) {
        QByteArray out;
        out.reserve(mime::base64LinesSize(data.size()));
        mime::appendBase64Lines(out, data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_Base64Lines)->Unit(benchmark::kMillisecond);

// Yardsticks: copying 20 MB into memory already in use, and into freshly mapped memory (what
// every message buffer is).
void BM_MemoryCopy(benchmark::State& state)
{
    const QByteArray data = randomBytes(20'000'000);
    QByteArray copy(data.size(), Qt::Uninitialized);
    for (auto _ : state) {
        if (state.range(0)) {
            QByteArray fresh(data.size(), Qt::Uninitialized);
            memcpy(fresh.data(), data.constData(), static_cast<size_t>(data.size()));
            benchmark::DoNotOptimize(fresh.data());
        } else {
            memcpy(copy.data(), data.constData(), static_cast<size_t>(data.size()));
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_MemoryCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
