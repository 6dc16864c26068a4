// Writing an outgoing message with one large attachment, and its base64url send body: speed, and
// how much memory the work needs beyond the attachment itself. Each case runs in a warm heap or
// in fresh memory (see HeapRegime.h), as its "fresh" argument says, whatever its size.
#include "HeapRegime.h"
#include "gmail/GmailSending.h"
#include "model/MailComposition.h"
#include "model/MimeWriter.h"
#include "model/OutgoingAttachment.h"

#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstring>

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

// Sets the regime the case names; in fresh memory, hands free pages back before each pass.
class Regime {
public:
    explicit Regime(benchmark::State& state) : state_(state), fresh_(state.range(1) != 0)
    {
        if (fresh_)
            bench::useFreshMemory();
        else
            bench::useWarmHeap();
    }
    // Call at the start of each pass.
    void prepare()
    {
        if (!fresh_)
            return;
        state_.PauseTiming();
        bench::releaseFreeMemory();
        state_.ResumeTiming();
    }
    bool fresh() const { return fresh_; }

private:
    benchmark::State& state_;
    bool fresh_;
};

// Attachment sizes in MB, each in a warm heap and in fresh memory.
void sizesAndRegimes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"MB", "fresh"})->Args({10, 0})->Args({10, 1})->Args({20, 0})->Args({20, 1});
}

void BM_WriteMessage(benchmark::State& state)
{
    Regime regime(state);
    const QList<OutgoingAttachment> attachments{
        OutgoingAttachment{QUuid::createUuid(), "rapport.pdf", randomBytes(state.range(0) * 1'000'000)}};
    for (auto _ : state) {
        regime.prepare();
        QByteArray message = writeMessage(attachments);
        benchmark::DoNotOptimize(message.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 1'000'000);
}
BENCHMARK(BM_WriteMessage)->Apply(sizesAndRegimes)->Unit(benchmark::kMillisecond);

// The peak memory is only reported in fresh memory: in a warm heap the pages reused are already
// counted as resident before the pass starts.
void BM_SendBody(benchmark::State& state)
{
    Regime regime(state);
    const qsizetype size = state.range(0) * 1'000'000;
    const QList<OutgoingAttachment> attachments{OutgoingAttachment{QUuid::createUuid(), "rapport.pdf", randomBytes(size)}};
    double peakRatio = 0;
    for (auto _ : state) {
        regime.prepare();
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
    if (regime.fresh())
        state.counters["peak_x_attachment"] = peakRatio;
}
BENCHMARK(BM_SendBody)->Apply(sizesAndRegimes)->Unit(benchmark::kMillisecond);

void BM_EncodeBodyOnly(benchmark::State& state)
{
    Regime regime(state);
    const QByteArray message = writeMessage({OutgoingAttachment{QUuid::createUuid(), "r.pdf", randomBytes(state.range(0) * 1'000'000)}});
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray copy(message.constData(), message.size());
        state.ResumeTiming();
        regime.prepare();
        QByteArray body = submissionBody(std::nullopt, std::move(copy));
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * message.size());
}
BENCHMARK(BM_EncodeBodyOnly)->Apply(sizesAndRegimes)->Unit(benchmark::kMillisecond);

// The base64 lines alone, for comparison with a plain memory copy.
void BM_Base64Lines(benchmark::State& state)
{
    Regime regime(state);
    const QByteArray data = randomBytes(state.range(0) * 1'000'000);
    for (auto _ : state) {
        regime.prepare();
        QByteArray out;
        out.reserve(mime::base64LinesSize(data.size()));
        mime::appendBase64Lines(out, data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_Base64Lines)->ArgNames({"MB", "fresh"})->Args({20, 0})->Args({20, 1})->Unit(benchmark::kMillisecond);

// Yardsticks: copying 20 MB into one buffer kept across passes, and into a new buffer each pass
// (in a warm heap: pages the process already has; in fresh memory: pages mapped anew, what
// every message buffer is the first time).
void BM_MemoryCopy(benchmark::State& state)
{
    Regime regime(state);
    const bool newBuffer = state.range(2) != 0;
    const QByteArray data = randomBytes(state.range(0) * 1'000'000);
    QByteArray kept(data.size(), Qt::Uninitialized);
    for (auto _ : state) {
        regime.prepare();
        if (newBuffer) {
            QByteArray fresh(data.size(), Qt::Uninitialized);
            memcpy(fresh.data(), data.constData(), static_cast<size_t>(data.size()));
            benchmark::DoNotOptimize(fresh.data());
        } else {
            memcpy(kept.data(), data.constData(), static_cast<size_t>(data.size()));
            benchmark::DoNotOptimize(kept.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_MemoryCopy)
    ->ArgNames({"MB", "fresh", "new_buffer"})
    ->Args({20, 0, 0})
    ->Args({20, 0, 1})
    ->Args({20, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
