// The mailbox list under load: rows arriving one by one into a long folder, and scrolling through
// it frame by frame. Runs on the offscreen platform when no display is given.
#include "list/ConversationListModel.h"
#include "list/ConversationListView.h"
#include "store/ConversationList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace veltrona;

namespace {

Conversation conversation(int n, QDateTime date)
{
    Conversation c;
    c.id = QString("%1").arg(n, 16, 16, QLatin1Char('0'));
    c.subject = QString("Réunion de suivi du projet numéro %1 et compte rendu").arg(n);
    c.correspondent = QString("Correspondant %1").arg(n % 97);
    c.snippet = "Bonjour, voici le compte rendu";
    c.date = date;
    c.unread = n % 3 == 0;
    return c;
}

// 5,000 rows, a few a day, newest first.
QList<Conversation> folder(int count)
{
    const QDateTime newest(QDate(2026, 12, 16), QTime(18, 0), QTimeZone::utc());
    QList<Conversation> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.push_back(conversation(count - i, newest.addSecs(-qint64(i) * 3 * 3600)));
    return rows;
}

// The GUI thread's own processor time, in milliseconds: unlike the clock on the wall it does not
// count the time the thread waits for a processor on a busy machine.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile999(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * 999 / 1000)];
}

struct ShownList {
    ConversationList list;
    ConversationListModel model;
    ConversationListView view;

    explicit ShownList(int count) : list(folder(count))
    {
        model.setList(&list);
        view.setModel(&model);
        view.resize(1000, 800);
        view.show();
        QApplication::processEvents();
    }
};

// A synchronisation delivers 500 rows one at a time, each landing at its place by date and each
// followed by what the GUI thread does before the next one arrives (layout and painting).
void BM_InsertRowsOneByOne(benchmark::State& state)
{
    const QDateTime oldest(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());
    double worst = 0;
    double total = 0;
    double processor = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownList>(5000);
        state.ResumeTiming();
        for (int i = 0; i < 500; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double started = threadMs();
            // Spread over the whole folder: above, in and below the visible part.
            shown->list.insertByDate(conversation(100000 + i, oldest.addSecs(qint64(i) * 17 * 3600)));
            QApplication::processEvents();
            processor += threadMs() - started;
            const double ms = timer.nsecsElapsed() / 1e6;
            worst = std::max(worst, ms);
            total += ms;
        }
        rows += 500;
        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
    state.counters["mean_row_ms"] = total / double(std::max<qint64>(1, rows));
    state.counters["mean_row_cpu_ms"] = processor / double(std::max<qint64>(1, rows));
    state.counters["worst_row_ms"] = worst;
}
BENCHMARK(BM_InsertRowsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

// Scrolls from top to bottom in steps of 60 points, each step painted before the next.
void BM_ScrollThroughFiveThousandRows(benchmark::State& state)
{
    ShownList shown(5000);
    QScrollBar* bar = shown.view.verticalScrollBar();
    double worst = 0;
    double total = 0;
    qint64 frames = 0;
    qint64 slow = 0;
    std::vector<double> times;
    std::vector<double> processor;
    for (auto _ : state) {
        bar->setValue(0);
        QApplication::processEvents();
        for (int y = 0; y <= bar->maximum(); y += 60) {
            QElapsedTimer timer;
            timer.start();
            const double started = threadMs();
            bar->setValue(y);
            // What the event loop does next: paint what the scroll uncovered.
            QApplication::processEvents();
            processor.push_back(threadMs() - started);
            const double ms = timer.nsecsElapsed() / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            times.push_back(ms);
            slow += ms >= 8 ? 1 : 0;
            ++frames;
        }
    }
    state.counters["frames"] = double(frames);
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
    state.counters["worst_frame_ms"] = worst;
    // The worst frame on a shared machine is often a stall of the process, not of the list.
    state.counters["p999_frame_ms"] = percentile999(times);
    state.counters["p999_frame_cpu_ms"] = percentile999(processor);
    state.counters["frames_over_8ms"] = double(slow);
}
BENCHMARK(BM_ScrollThroughFiveThousandRows)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
