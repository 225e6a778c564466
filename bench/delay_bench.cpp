// What a ten-second delay_ms costs the processor, as a share of one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include "bench/bench_util.h"
#include "systems/common/delay.h"

namespace {

// CPU time of the whole process, all of its threads, from CLOCK_PROCESS_CPUTIME_ID.
double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_DelayMsTenSecondsCpuShare(benchmark::State& state) {
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        // One 10000 ms call per iteration, measured on both clocks around it.
        delay_ms(10000);
        wall += bench::seconds_since(t0);
        cpu += process_cpu_seconds() - c0;
    }
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    // Example: 0.2 s of CPU over 10 s of wall time gives 2, under the goal.
    state.counters["cpu_share_pct"] = 100.0 * cpu / wall;  // goal: under 5
}

}  // namespace

BENCHMARK(BM_DelayMsTenSecondsCpuShare)->Iterations(1)->Unit(benchmark::kSecond);
