// Letters on screen in real letter views: the first body after launch (the web engine's module is
// loaded and the engine started with it), and the 40-letter, 2 MB conversation of the reading
// benchmark shown in a scrolling pane: time until the first letter has its height, then until the
// reader has scrolled to the end and every letter has had its height (letters make their pages as
// they come near), and the memory the pane adds across this process and the engine's processes.
#include "gmail/Gmail.h"
#include "gmail/GmailQuota.h"
#include "LargeThread.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <optional>

#include <memory>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Proportional set size (shared pages split among their users) of this process and every process
// it started, in bytes.
struct ProcessTree {
    qint64 memory = 0;  // bytes
    qint64 ownMemory = 0;  // bytes of this process alone
    int processes = 0;  // besides this one
};

ProcessTree processTree()
{
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(pid, fields[1].toLongLong());
    }
    const qint64 self = QCoreApplication::applicationPid();
    ProcessTree tree;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        qint64 pid = it.key();
        while (pid > 1 && pid != self)
            pid = parents.value(pid, 0);
        if (pid != self)
            continue;
        if (it.key() != self)
            ++tree.processes;
        QFile rollup(QString("/proc/%1/smaps_rollup").arg(it.key()));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:")) {
                const qint64 bytes = line.mid(4).trimmed().split(' ').first().toLongLong() * 1024;
                tree.memory += bytes;
                if (it.key() == self)
                    tree.ownMemory += bytes;
            }
    }
    return tree;
}

qint64 processTreeMemory()
{
    return processTree().memory;
}

QList<Letter> largeThread()
{
    static const QList<Letter> letters = [] {
        TestServer server;
        GmailMailbox box;
        box.serve(server);
        bench::addLargeThread(box);
        GmailRequestPacer pacer(1000000000, 0, 60.0, std::nullopt);
        GmailClient client("test-token", &HttpSession::shared(), &pacer, server.url());
        return test::waitFor(client.letters(bench::largeThreadID));
    }();
    return letters;
}

struct Pane {
    QScrollArea area;
    QWidget* content = new QWidget;
    QVBoxLayout* stack = new QVBoxLayout(content);
    Pane()
    {
        stack->setSpacing(24);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(900, 1000);
    }
};

// Lets the engine's processes of a closed pane go before the next measurement (the engine gives
// back what letters took a few seconds after the last one went). Waits in an event loop, as the
// window does: the engine hands each closed view's drawing widget (its scene and software images,
// about 1 MiB a letter) to deleteLater, which processEvents called outside any loop never delivers.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(3500, &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows one letter in a pane of its own; the milliseconds until its page reported its height, or
// none when it never did.
std::optional<double> timeOneLetter(const Letter& letter)
{
    QElapsedTimer timer;
    timer.start();
    Pane pane;
    auto* body = new LetterBody(letter);
    pane.stack->addWidget(body);
    pane.area.show();
    if (!spinUntil([&] { return body->htmlView()->pageHeight().has_value(); }, 60000))
        return std::nullopt;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void BM_FirstLetterBodyAfterLaunch(benchmark::State& state)
{
    const Letter letter = largeThread().first();
    // Run again as a child (below): the engine warmed up as the idle mailbox has it, first.
    const int idle = qEnvironmentVariableIntValue("VELTRONA_BENCH_IDLE_MS");
    if (idle > 0) {
        letterweb::warmUp();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < idle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const bool engineWasRunning = letterweb::started();
    double milliseconds = 0;
    for (auto _ : state) {
        const std::optional<double> shown = timeOneLetter(letter);
        if (!shown) {
            state.SkipWithError("the letter never reported its height");
            return;
        }
        milliseconds = *shown;
    }
    state.counters["first_body_ms"] = milliseconds;
    state.counters["engine_was_running"] = engineWasRunning ? 1 : 0;
    settle();
}
// Registered first: the engine starts only once per process.
BENCHMARK(BM_FirstLetterBodyAfterLaunch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first letter of a fresh process opened after the mailbox has idled three seconds (the engine
// started in the background meanwhile): this program run again as a child for just that.
void BM_FirstLetterBodyAfterIdleMailbox(benchmark::State& state)
{
    double milliseconds = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELTRONA_BENCH_IDLE_MS", "3000");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--benchmark_filter=^BM_FirstLetterBodyAfterLaunch/", "--benchmark_format=json"});
        if (!child.waitForFinished(180000) || child.exitCode() != 0) {
            state.SkipWithError("the child run failed");
            return;
        }
        const QJsonArray runs = QJsonDocument::fromJson(child.readAllStandardOutput()).object().value("benchmarks").toArray();
        if (runs.isEmpty() || !runs.first().toObject().contains("first_body_ms")) {
            state.SkipWithError("the child run gave no figure");
            return;
        }
        milliseconds = runs.first().toObject().value("first_body_ms").toDouble();
    }
    state.counters["first_body_ms"] = milliseconds;
}
BENCHMARK(BM_FirstLetterBodyAfterIdleMailbox)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One letter 100,000 px tall: the time until it has its height and is drawn where the pane shows
// it, and the memory it adds across the processes while shown.
void BM_OpenOneVeryTallLetter(benchmark::State& state)
{
    QString body;
    for (int i = 0; i < 100; ++i)
        body += QString("<div style=\"height:1000px;background-color:%1\">Bande %2</div>")
                    .arg(i % 2 ? "#e8f0fe" : "#fef3e8").arg(i);
    double milliseconds = 0, added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        const qint64 before = processTreeMemory();
        Letter letter;
        MailHTML mail;
        mail.id = QUuid::createUuid();
        mail.pieces = {MailHTML::Markup{body.toUtf8()}};
        letter.formatted = mail;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto pane = std::make_unique<Pane>();
        auto* letterBody = new LetterBody(letter);
        pane->stack->addWidget(letterBody);
        pane->area.show();
        if (!spinUntil([&] { return letterBody->htmlView()->pageHeight() == 100000.0; }, 60000)) {
            state.SkipWithError("the letter never reported its height");
            return;
        }
        milliseconds += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        pane->area.verticalScrollBar()->setValue(pane->area.verticalScrollBar()->maximum() / 2);
        settle();
        added += static_cast<double>(processTreeMemory() - before) / (1024.0 * 1024.0);
        pane.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["height_ms"] = milliseconds / n;
    state.counters["added_MiB"] = added / n;
}
BENCHMARK(BM_OpenOneVeryTallLetter)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One letter of the thread opened on its own while the engine already runs (and after its pages
// went): the page, its renderer and the height's way back.
void BM_OpenOneLetterEngineRunning(benchmark::State& state)
{
    const Letter letter = largeThread().first();
    double milliseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        const std::optional<double> shown = timeOneLetter(letter);
        if (!shown) {
            state.SkipWithError("the letter never reported its height");
            return;
        }
        milliseconds += *shown;
    }
    state.counters["height_ms"] = milliseconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenOneLetterEngineRunning)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenLargeThread(benchmark::State& state)
{
    const QList<Letter> letters = largeThread();
    qint64 documentBytes = 0;
    for (const Letter& letter : letters)
        documentBytes += letter.formatted ? letter.formatted->documentUTF8().size() : 0;
    double first = 0, all = 0, added = 0, addedHere = 0, addedAfterClose = 0, addedHereAfterClose = 0;
    int processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        const ProcessTree before = processTree();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        auto pane = std::make_unique<Pane>();
        QList<LetterBody*> bodies;
        for (const Letter& letter : letters) {
            bodies << new LetterBody(letter);
            pane->stack->addWidget(bodies.last());
        }
        pane->area.show();
        if (!spinUntil([&] { return bodies.first()->htmlView()->pageHeight().has_value(); }, 60000)) {
            state.SkipWithError("the first letter never reported its height");
            return;
        }
        first += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // The reader goes down one pane at a time once what it shows has its height.
        auto shownHaveHeights = [&] {
            QWidget* viewport = pane->area.viewport();
            for (LetterBody* body : bodies) {
                const QRect box(viewport->mapFromGlobal(body->mapToGlobal(QPoint(0, 0))), body->size());
                if (box.intersects(viewport->rect()) && !body->htmlView()->pageHeight())
                    return false;
            }
            return true;
        };
        auto allHaveHeights = [&] {
            return std::all_of(bodies.cbegin(), bodies.cend(), [](LetterBody* b) { return b->htmlView()->pageHeight().has_value(); });
        };
        QScrollBar* bar = pane->area.verticalScrollBar();
        bool stuck = false;
        for (;;) {
            if (!spinUntil(shownHaveHeights, 60000)) {
                stuck = true;
                break;
            }
            if (bar->value() >= bar->maximum()) {
                stuck = !spinUntil(allHaveHeights, 60000);
                break;
            }
            bar->setValue(bar->value() + pane->area.viewport()->height());
        }
        if (stuck) {
            state.SkipWithError("a letter never reported its height");
            return;
        }
        all += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        processes = std::max(processes, processTree().processes);

        state.PauseTiming();
        const ProcessTree after = processTree();
        added += static_cast<double>(after.memory - before.memory) / (1024.0 * 1024.0);
        addedHere += static_cast<double>(after.ownMemory - before.ownMemory) / (1024.0 * 1024.0);
        pane.reset();
        settle();
        const ProcessTree closed = processTree();
        addedAfterClose += static_cast<double>(closed.memory - before.memory) / (1024.0 * 1024.0);
        addedHereAfterClose += static_cast<double>(closed.ownMemory - before.ownMemory) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_visible_ms"] = first / n;
    state.counters["all_heights_ms"] = all / n;
    state.counters["added_MiB"] = added / n;
    state.counters["added_in_window_process_MiB"] = addedHere / n;
    state.counters["left_after_close_MiB"] = addedAfterClose / n;
    state.counters["left_in_window_process_MiB"] = addedHereAfterClose / n;
    state.counters["engine_processes"] = processes;
    state.counters["letters"] = static_cast<double>(letters.size());
    state.counters["pages_MiB"] = static_cast<double>(documentBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenLargeThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
