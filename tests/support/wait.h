// Bounded waits for the tests: a test whose wait never ends must fail, not
// stall the run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Long enough for a job under the sanitizers; it only matters once a test fails.
inline constexpr std::chrono::milliseconds kWaitBound{60000};

// Checks done() every millisecond until it holds or the bound passes; whether
// it held. Any thread; runs no events.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound);

// Ends the run when the scope it guards has not been left within the bound:
// for a call that blocks until another thread ends (a join, a close that waits
// for a job), where a failed check could not stop the wait.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::milliseconds bound = kWaitBound);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Holds a worker thread at a chosen point until the test lets it go; the test
// meanwhile acts as a user would. Both sides wait within the bound: a worker
// that never arrives fails wait_arrived(), a gate never opened lets the worker
// go on with a failure. After a failed wait_arrived() a test should go on to
// end the job (EXPECT, not ASSERT), so that no worker arrives at a gate gone.
class Gate {
public:
    explicit Gate(std::chrono::milliseconds bound = kWaitBound) : bound_(bound) {}
    // Opens the gate and lets a held worker leave before the gate goes.
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // In the worker thread, e.g. through a direct connection.
    void arrive();
    // In the test thread: whether a worker arrived within the bound.
    [[nodiscard]] bool wait_arrived();
    void open();

private:
    const std::chrono::milliseconds bound_;
    std::mutex m_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool opened_ = false;
    int held_ = 0;
};
