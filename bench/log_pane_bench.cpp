// The log pane as a long job fills it: time per appended line once it holds
// 100,000 lines, against once it holds 1,000 (2,000 by the end).
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "app/console.h"
#include "bench/bench_util.h"

namespace {

constexpr int kRounds = 20;
constexpr int kBatch = 50;  // lines timed per round in each pane

void append_line(Console& c, int n) {
    c.append_msg(QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(n).arg(n * 2654435761u, 0, 16));
}

// Seconds for kBatch lines, each followed by the event processing the window
// does between two lines of a job.
double time_batch(Console& c, int& n) {
    const auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
        append_line(c, n++);
        QCoreApplication::processEvents();
    }
    return bench::seconds_since(t);
}

// Two panes side by side, one holding 1,000 lines and one 100,000; batches
// go to each in turn, so a burst of load elsewhere hits both alike.
void BM_LogPaneAppendAt100kAgainst1kLines(benchmark::State& state) {
    double at_1k = 0, at_100k = 0;
    for (auto _ : state) {
        Console small, large;
        small.resize(640, 400);
        large.resize(640, 400);
        small.show();
        large.show();
        int ns = 0, nl = 0;
        while (ns < 1000) append_line(small, ns++);
        while (nl < 100000) append_line(large, nl++);
        QCoreApplication::processEvents();
        for (int r = 0; r < kRounds; ++r) {
            at_1k += time_batch(small, ns);
            at_100k += time_batch(large, nl);
        }
    }
    const double lines = static_cast<double>(state.iterations()) * kRounds * kBatch;
    state.counters["us_per_line_at_1k"] = 1e6 * at_1k / lines;
    state.counters["us_per_line_at_100k"] = 1e6 * at_100k / lines;
    state.counters["ratio"] = at_100k / at_1k;  // goal: at most 2
}

}  // namespace

BENCHMARK(BM_LogPaneAppendAt100kAgainst1kLines)->Iterations(1)->Unit(benchmark::kSecond);
