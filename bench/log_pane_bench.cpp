// The log pane as a long job fills it: time per appended line once it holds
// 100,000 lines, against once it holds 1,000.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "app/console.h"
#include "bench/bench_util.h"

namespace {

constexpr int kSample = 500;  // lines timed at each fill level

void append_line(Console& c, int n) {
    c.append_msg(QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(n).arg(n * 2654435761u, 0, 16));
}

// Seconds per line for kSample lines, each followed by the event processing
// the window does between two lines of a job.
double time_per_line(Console& c, int& n) {
    const auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kSample; ++i) {
        append_line(c, n++);
        QCoreApplication::processEvents();
    }
    return bench::seconds_since(t) / kSample;
}

void BM_LogPaneAppendAt100kAgainst1kLines(benchmark::State& state) {
    double at_1k = 0, at_100k = 0;
    for (auto _ : state) {
        Console c;
        c.resize(640, 400);
        c.show();
        int n = 0;
        while (n < 1000) append_line(c, n++);
        QCoreApplication::processEvents();
        at_1k += time_per_line(c, n);
        while (n < 100000) append_line(c, n++);
        QCoreApplication::processEvents();
        at_100k += time_per_line(c, n);
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["us_per_line_at_1k"] = 1e6 * at_1k / it;
    state.counters["us_per_line_at_100k"] = 1e6 * at_100k / it;
    state.counters["ratio"] = at_100k / at_1k;  // goal: at most 2
}

}  // namespace

BENCHMARK(BM_LogPaneAppendAt100kAgainst1kLines)->Iterations(1)->Unit(benchmark::kSecond);
