// Reading draft files: every file a draft folder can hold, up to the 64 MiB a stored file may
// weigh, is decided well within a second, whatever its layout. The hostile cases name one object
// from many offset-table entries (a reader that walks each index rather than each object does
// entries × width work); the last ones are the largest files the reader accepts. All run on a
// warm heap, as a draft folder is read in a running program.
#include "HeapRegime.h"
#include "model/KeyedCoding.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "support/PropertyListLayout.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace veltrona;

namespace {

// Reads the bytes once per iteration; the counters tell the file's size and whether it was taken.
void readEachTime(benchmark::State& state, const QByteArray& bytes)
{
    bool accepted = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(keyed::fromPropertyList(bytes));
            accepted = true;
        } catch (const DecodingError&) {
            accepted = false;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["accepted"] = accepted ? 1 : 0;
}

// Entries and width alike, so the file is about 12 bytes per entry with 4-byte references.
void BM_AliasedArrays_WarmHeap(benchmark::State& state)
{
    bench::useWarmHeap();
    const auto side = static_cast<std::uint64_t>(state.range(0));
    readEachTime(state, test::aliasedArrays(side, side));
}
// 655 KB and 2.6 MB (files of the sizes that once took 48 s and 817 s), then the largest that
// fits under the stored-file limit.
BENCHMARK(BM_AliasedArrays_WarmHeap)->Arg(54'000)->Arg(216'000)->Arg(5'500'000)->Unit(benchmark::kMillisecond);

// One long key named by every entry of a dictionary, as large as the limit allows.
void BM_AliasedKeys_WarmHeap(benchmark::State& state)
{
    bench::useWarmHeap();
    const auto entries = static_cast<std::uint64_t>(state.range(0));
    readEachTime(state, test::aliasedKeys(entries, 4 << 20));
}
BENCHMARK(BM_AliasedKeys_WarmHeap)->Arg(1'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

// The largest expansion the reader accepts: one block of bytes, nearly the whole file, named
// four times (the expanded tree may hold four times the file's bytes and 16 MiB more).
void BM_LargestAcceptedExpansion_WarmHeap(benchmark::State& state)
{
    bench::useWarmHeap();
    const qsizetype block = files::storedFileLimit - 1024;
    const QByteArray data = test::counted(0x4, static_cast<std::uint64_t>(block)) + QByteArray(block, 'x');
    const QByteArray root = test::arrayObject({1, 1, 1, 1}, 1);
    readEachTime(state, test::propertyListFile({root, data}, {0, 1}, 0, 1));
}
BENCHMARK(BM_LargestAcceptedExpansion_WarmHeap)->Unit(benchmark::kMillisecond);

// An ordinary large draft: a message and one attachment of 25,000,000 bytes.
void BM_LargeDraft_WarmHeap(benchmark::State& state)
{
    bench::useWarmHeap();
    keyed::Value attachment = keyed::Value::object();
    attachment["name"] = "rapport.pdf";
    attachment["data"] = keyed::data(QByteArray(25'000'000, 'p'));
    keyed::Value draft = keyed::Value::object();
    draft["note"] = std::string(20'000, 'n');
    draft["attachments"] = keyed::Value::array({attachment});
    readEachTime(state, keyed::toPropertyList(draft));
}
BENCHMARK(BM_LargeDraft_WarmHeap)->Unit(benchmark::kMillisecond);

}  // namespace
