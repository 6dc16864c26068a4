// The entry point of the benchmarks that drive real widgets: a GUI application (after the letter
// page scheme, which the web engine reads when it starts), then Google Benchmark. Without a
// display there is nothing to measure: the program says so and succeeds.
#include "letters/HTMLLetterView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                         || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!display) {
        std::puts("skipped: no display (run under xvfb-run or set QT_QPA_PLATFORM=offscreen)");
        return 0;
    }
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::puts("skipped: the web engine does not start as root without QTWEBENGINE_DISABLE_SANDBOX=1");
        return 0;
    }
    veltrona::registerLetterSchemes();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
