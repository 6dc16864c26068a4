// Reading message bodies that are not UTF-8, as old mail programs wrote them: about 1 MB of
// windows-1252 text (read by our own table), of Shift_JIS (through the system converter), and of
// UTF-8 labelled ISO-8859-1 (the common case: the label is wrong, the bytes are UTF-8).
#include "HeapRegime.h"
#include "model/MailCharset.h"

#include <QStringEncoder>

#include <benchmark/benchmark.h>

using namespace veltrona;

namespace {

QString frenchLetter()
{
    QString text;
    while (text.size() < 1'000'000)
        text += QStringLiteral("Chère cliente, votre commande n°1234 a été expédiée ; « merci » pour votre fidélité – "
                               "à bientôt ! Coût : 42,50 € (TVA comprise).\n");
    return text;
}

QString japaneseLetter()
{
    QString text;
    while (text.size() < 500'000)
        text += QStringLiteral("いつもご利用いただきありがとうございます。ご注文の商品を本日発送いたしました。\n");
    return text;
}

void decode(benchmark::State& state, const QByteArray& bytes, const QString& label)
{
    bench::useWarmHeap();
    for (auto _ : state) {
        QString text = MailCharset::decode(bytes, label);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DecodeWindows1252(benchmark::State& state)
{
    static const QByteArray bytes = QStringEncoder("windows-1252").encode(frenchLetter());
    decode(state, bytes, QStringLiteral("iso-8859-1"));
}
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);

void BM_DecodeShiftJIS(benchmark::State& state)
{
    static const QByteArray bytes = QStringEncoder("Shift_JIS").encode(japaneseLetter());
    decode(state, bytes, QStringLiteral("shift_jis"));
}
BENCHMARK(BM_DecodeShiftJIS)->Unit(benchmark::kMillisecond);

void BM_DecodeMislabelledUTF8(benchmark::State& state)
{
    static const QByteArray bytes = frenchLetter().toUtf8();
    decode(state, bytes, QStringLiteral("iso-8859-1"));
}
BENCHMARK(BM_DecodeMislabelledUTF8)->Unit(benchmark::kMillisecond);

}  // namespace
