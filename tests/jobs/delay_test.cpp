// The jobs' timed wait.
#include "systems/common/delay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// For each length, the steady clock must show at least ms and less than ms + 500 have passed, so
// scheduler lateness is allowed but a delay that ignores its argument is not.
TEST(Delay, WaitsAtLeastTheTimeOnTheMonotonicClockWithoutSpinning) {
    for (int ms : {1, 30, 200}) {
        SCOPED_TRACE(ms);
        const std::clock_t cpu_start = std::clock();
        const steady_clock::time_point start = steady_clock::now();
        steady_delay_ms(ms);
        const auto waited = steady_clock::now() - start;
        // std::clock counts processor time used by the process, so cpu_ms is the processor time
        // spent inside the delay; for example, 0.02 s of clock ticks gives 20 ms.
        const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        EXPECT_GE(waited, milliseconds(ms));
        EXPECT_LT(waited, milliseconds(ms + 500));
        // A busy wait would burn about as much processor time as it waits.
        if (ms >= 200) {
            // For the 200 ms case, this allows at most 50 ms of processor time.
            EXPECT_LT(cpu_ms, ms / 4.0);
        }
    }
}

TEST(Delay, ZeroOrNegativeReturnsAtOnce) {
    for (int ms : {0, -1, -100000}) {
        const steady_clock::time_point start = steady_clock::now();
        steady_delay_ms(ms);
        // The 20 ms allowance only absorbs timer jitter: a zero or negative argument must not wait
        // at all.
        EXPECT_LT(steady_clock::now() - start, milliseconds(20)) << ms;
    }
}

// Set only by record, so it shows whether delay_ms went through the installed function and with
// which argument.
std::atomic<int> last_wait{0};
void record(int ms) { last_wait = ms; }

TEST(Delay, RunsTheInstalledFunctionAndFallsBackToTheClock) {
    set_delay_function(record);
    delay_ms(1000);
    EXPECT_EQ(last_wait.load(), 1000);
    // With nullptr installed, delay_ms waits on the clock itself, and last_wait stays 0 because
    // record is no longer called.
    set_delay_function(nullptr);
    last_wait = 0;
    const steady_clock::time_point start = steady_clock::now();
    delay_ms(20);
    EXPECT_GE(steady_clock::now() - start, milliseconds(20));
    EXPECT_EQ(last_wait.load(), 0);
}

}  // namespace
