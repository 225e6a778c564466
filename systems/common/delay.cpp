#include "systems/common/delay.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Set only by tests; read by delay_ms, which the jobs call in their worker threads.
std::atomic<DelayFunction> delay_function{steady_delay_ms};

}  // namespace

void steady_delay_ms(int ms) {
    if (ms <= 0) return;
    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + std::chrono::milliseconds(ms);
    // sleep_until may wake early on some systems; keep going until the
    // monotonic clock says the time is up.
    for (clock::time_point now = clock::now(); now < end; now = clock::now()) std::this_thread::sleep_until(end);
}

void delay_ms(int ms) { delay_function.load()(ms); }

void set_delay_function(DelayFunction function) {
    delay_function.store(function != nullptr ? function : steady_delay_ms);
}
