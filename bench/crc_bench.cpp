// crc32_of against the textbook table CRC that takes one byte per step.
#include <benchmark/benchmark.h>

#include <array>

#include "bench/bench_util.h"
#include "device/local_files.h"
#include "tests/support/test_image.h"

namespace {

constexpr std::size_t kSize = 12u << 20;

// Each entry is its index run through eight shift-right steps, XORed with the constant whenever
// the bit shifted out was set; entry 0 stays 0.
std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

// Starts from all ones and inverts at the end, one table lookup per byte; crc32_of must give the
// same value or the benchmark stops with an error.
std::uint32_t crc32_bytewise(const std::uint8_t* p, std::size_t n) {
    static const auto table = make_table();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void BM_Crc32Of12MiBAgainstBytewiseTable(benchmark::State& state) {
    const auto data = test_image(kSize, 3);
    double ours = 0, bytewise = 0;
    for (auto _ : state) {
        // Each iteration times the two CRCs separately on the same 12 MiB image and adds each
        // one's seconds to its own sum.
        auto t = std::chrono::steady_clock::now();
        std::uint32_t a = crc32_of(data.data(), static_cast<std::uint32_t>(data.size()));
        ours += bench::seconds_since(t);
        t = std::chrono::steady_clock::now();
        std::uint32_t b = crc32_bytewise(data.data(), data.size());
        bytewise += bench::seconds_since(t);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        if (a != b) {
            state.SkipWithError("the two CRCs differ");
            return;
        }
    }
    // With 20 iterations, 20 × 12 MiB = 240 MiB pass through each CRC; dividing by each summed
    // time gives its throughput.
    const double mib = static_cast<double>(state.iterations()) * kSize / (1 << 20);
    state.counters["crc32_of_MiB/s"] = mib / ours;
    state.counters["bytewise_MiB/s"] = mib / bytewise;
    state.counters["speedup_x"] = bytewise / ours;  // goal: at least 3
}

}  // namespace

BENCHMARK(BM_Crc32Of12MiBAgainstBytewiseTable)->Iterations(20)->Unit(benchmark::kMillisecond);
