// Sanitising a large newsletter-style HTML mail into its letter page, beside libxml2's bare
// parse of the same bytes. Every case runs in a warm heap (see HeapRegime.h) unless its name
// says "fresh".

#include "HeapRegime.h"
#include "model/MailHTML.h"
#include "model/MailWebLink.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <chrono>
#include <optional>

using namespace veltrona;

namespace {

// About 1 MB of the markup mailing tools produce: nested layout tables, inline styles on every
// cell, tracked links, remote images, a few inline parts, entities and a little hostile noise.
QString newsletter()
{
    QString html = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n"
        "<html lang=\"fr\" xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta charset=\"utf-8\">"
        "<title>Lettre</title><style type=\"text/css\">body{margin:0} .btn{background:#0a84ff;color:#fff}"
        " @media (max-width:600px){.col{display:block!important;width:100%!important}}</style></head>"
        "<body style=\"margin:0;padding:0;background:#f4f4f4\" bgcolor=\"#f4f4f4\">\n"
        "<center><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n");
    int item = 0;
    while (html.size() < 1'000'000) {
        ++item;
        const QString n = QString::number(item);
        html += QStringLiteral(
                    "<tr><td align=\"center\" style=\"padding:12px 0\">"
                    "<table role=\"presentation\" width=\"600\" class=\"col\" cellpadding=\"0\" cellspacing=\"0\" "
                    "style=\"max-width:600px;background:#ffffff;border-radius:8px\"><tbody><tr>"
                    "<td class=\"col\" width=\"200\" valign=\"top\" style=\"padding:16px\">"
                    "<a href=\"https://click.shop.example/ls/click?upn=aBcD%1&amp;utm_source=news&amp;utm_medium=email\" "
                    "target=\"_blank\" data-track=\"%1\" onclick=\"track(%1)\">"
                    "<img src=\"https://cdn.shop.example/products/%1/photo-600x400.jpg\" alt=\"Produit n°%1\" "
                    "width=\"180\" height=\"120\" border=\"0\" style=\"display:block;width:180px;height:auto\"></a></td>"
                    "<td class=\"col\" valign=\"top\" style=\"padding:16px;font-family:Helvetica,Arial,sans-serif;"
                    "font-size:15px;line-height:22px;color:#333333\">"
                    "<h2 style=\"margin:0 0 8px;font-size:18px\">Offre spéciale n°%1 &ndash; jusqu&rsquo;à -30&nbsp;%</h2>"
                    "<p style=\"margin:0 0 12px\">Découvrez notre sélection &laquo;&nbsp;printemps&nbsp;&raquo; : "
                    "<b>livraison offerte</b> dès 50&nbsp;&euro; &amp; retours gratuits. <i>Valable jusqu'au 30/06.</i>"
                    "<span style=\"display:none;max-height:0;overflow:hidden\">&zwnj;&nbsp;&zwnj;&nbsp;</span></p>"
                    "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
                    "<td class=\"btn\" bgcolor=\"#0a84ff\" style=\"border-radius:4px;padding:10px 18px\">"
                    "<a href=\"https://click.shop.example/ls/click?upn=eFgH%1\" style=\"color:#ffffff;text-decoration:none\">"
                    "J&rsquo;en profite</a></td></tr></table>"
                    "<img src=\"cid:logo-%1@shop.example\" alt=\"\" width=\"1\" height=\"1\">"
                    "<img src=\"http://track.shop.example/open.gif?u=%1\" width=\"1\" height=\"1\">"
                    "<!-- bloc %1 --><script>window.x=%1</script>"
                    "</td></tr></tbody></table></td></tr>\n")
                    .arg(n);
    }
    html += QStringLiteral(
        "</table></center><p style=\"font-size:11px;color:#999\">Se désinscrire : "
        "<a href=\"https://shop.example/unsubscribe?u=42\">ici</a></p></body></html>");
    return html;
}

const QString& input()
{
    static const QString html = newsletter();
    return html;
}

const QByteArray& inputUTF8()
{
    static const QByteArray bytes = input().toUtf8();
    return bytes;
}

qint64 inputBytes()
{
    return inputUTF8().size();
}

constexpr int parseOptions = HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

// The floor: libxml2 parsing and freeing the same bytes with the same options, nothing else.
void parseAlone()
{
    xmlDoc* document = htmlReadMemory(inputUTF8().constData(), int(inputUTF8().size()), nullptr, "UTF-8", parseOptions);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
}

// What reading a letter costs: the text sanitised, then the page the letter view loads.
void sanitiseAndRender()
{
    std::optional<MailHTML> html = MailHTML::make(input());
    QByteArray page = html->documentUTF8();
    benchmark::DoNotOptimize(page.data());
}

void BM_SanitiseAndRender(benchmark::State& state)
{
    bench::useWarmHeap();
    for (auto _ : state)
        sanitiseAndRender();
    state.SetBytesProcessed(state.iterations() * inputBytes());
}
BENCHMARK(BM_SanitiseAndRender)->Unit(benchmark::kMillisecond);

// The same with the page as text rather than UTF-8.
void BM_SanitiseAndRenderText(benchmark::State& state)
{
    bench::useWarmHeap();
    for (auto _ : state) {
        std::optional<MailHTML> html = MailHTML::make(input());
        QString page = html->document();
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(state.iterations() * inputBytes());
}
BENCHMARK(BM_SanitiseAndRenderText)->Unit(benchmark::kMillisecond);

void BM_Sanitise(benchmark::State& state)
{
    bench::useWarmHeap();
    for (auto _ : state) {
        std::optional<MailHTML> html = MailHTML::make(input());
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(state.iterations() * inputBytes());
}
BENCHMARK(BM_Sanitise)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& state)
{
    bench::useWarmHeap();
    const std::optional<MailHTML> html = MailHTML::make(input());
    for (auto _ : state) {
        QByteArray page = html->documentUTF8();
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(state.iterations() * inputBytes());
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_ParserAlone(benchmark::State& state)
{
    bench::useWarmHeap();
    xmlInitParser();
    for (auto _ : state)
        parseAlone();
    state.SetBytesProcessed(state.iterations() * inputBytes());
}
BENCHMARK(BM_ParserAlone)->Unit(benchmark::kMillisecond);

// The goal, side by side: each iteration parses alone and sanitises and renders once, in
// alternating order so that neither always inherits the other's heap, and the ratio of their
// summed times is reported (goal: at most 1.25). Argument 0 runs in a warm heap; 1 in fresh
// memory, the heap's free pages handed back before each step (outside the timed part).
void BM_SanitiserOverParser(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const bool fresh = state.range(0) != 0;
    if (fresh)
        bench::useFreshMemory();
    else
        bench::useWarmHeap();
    xmlInitParser();
    Clock::duration parser{};
    Clock::duration sanitiser{};
    bool parserFirst = true;
    auto timed = [&](bool parse) {
        if (fresh)
            bench::releaseFreeMemory();
        const Clock::time_point start = Clock::now();
        if (parse)
            parseAlone();
        else
            sanitiseAndRender();
        (parse ? parser : sanitiser) += Clock::now() - start;
    };
    for (auto _ : state) {
        timed(parserFirst);
        timed(!parserFirst);
        parserFirst = !parserFirst;
    }
    const double megabytes = double(state.iterations()) * double(inputBytes()) / 1e6;
    const double parserSeconds = std::chrono::duration<double>(parser).count();
    const double sanitiserSeconds = std::chrono::duration<double>(sanitiser).count();
    state.counters["parser_MBps"] = megabytes / parserSeconds;
    state.counters["sanitiser_MBps"] = megabytes / sanitiserSeconds;
    state.counters["ratio"] = sanitiserSeconds / parserSeconds;
}
BENCHMARK(BM_SanitiserOverParser)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3);

// The plain-text reading path: a long text with an address every few lines.
void BM_LinkedText(benchmark::State& state)
{
    QString text;
    while (text.size() < 1'000'000) {
        text += QStringLiteral("Bonjour, voici le suivi de ta commande : https://shop.example/suivi?id=12345&k=abc.\n"
                               "Écris-nous à aide@shop.example ou va sur www.shop.example/aide (réponse sous 24 h).\n");
    }
    const qint64 bytes = text.toUtf8().size();
    bench::useWarmHeap();
    for (auto _ : state) {
        LinkedText linked = MailWebLink::linkedText(text);
        benchmark::DoNotOptimize(linked);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LinkedText)->Unit(benchmark::kMillisecond);

}  // namespace

