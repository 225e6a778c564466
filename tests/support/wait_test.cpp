// The shared waits end at their bound, so a test that waits in vain fails
// instead of hanging.
#include "tests/support/wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using std::chrono::milliseconds;

TEST(WaitUntil, ReturnsWhetherTheConditionHeldWithinTheBound) {
    // With a zero bound the first done() already holds, so the deadline is never consulted.
    EXPECT_TRUE(wait_until([] { return true; }, milliseconds(0)));
    // After about 20 ms of polling, the final recheck of done() still gives false.
    EXPECT_FALSE(wait_until([] { return false; }, milliseconds(20)));
    std::atomic<bool> set{false};
    std::thread t([&] { set = true; });
    EXPECT_TRUE(wait_until([&] { return set.load(); }));
    t.join();
}

TEST(Gate, HoldsTheWorkerUntilOpened) {
    Gate gate;
    std::atomic<bool> passed{false};
    std::thread worker([&] {
        gate.arrive();
        passed = true;
    });
    EXPECT_TRUE(gate.wait_arrived());
    // The worker is still blocked in arrive(), so it cannot have set passed yet.
    EXPECT_FALSE(passed.load());
    gate.open();
    worker.join();
    EXPECT_TRUE(passed.load());
}

TEST(Gate, AWorkerThatNeverArrivesFailsTheWaitAtTheBound) {
    Gate gate(milliseconds(20));
    EXPECT_FALSE(gate.wait_arrived());
}

TEST(Gate, AGateNeverOpenedLetsTheWorkerGoOnWithAFailure) {
    // The failure is added on the worker thread, so the ON_ALL_THREADS form is needed to catch it.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            Gate gate(milliseconds(20));
            std::thread worker([&] { gate.arrive(); });
            worker.join();
        },
        "never let the worker held at the gate go on");
}

TEST(Gate, GoingAwayReleasesAHeldWorker) {
    std::atomic<bool> passed{false};
    std::thread worker;
    {
        // open() is never called here; the destructor must open the gate for the worker to finish.
        Gate gate;
        worker = std::thread([&] {
            gate.arrive();
            passed = true;
        });
        EXPECT_TRUE(gate.wait_arrived());
    }
    worker.join();
    EXPECT_TRUE(passed.load());
}

TEST(Gate, AWorkerArrivingAfterTheOpenGoesStraightOn) {
    Gate gate;
    gate.open();
    // opened_ is already true, so arrive() returns at once; it still sets arrived_, which makes
    // the next wait succeed.
    gate.arrive();
    EXPECT_TRUE(gate.wait_arrived());
}

TEST(WatchdogDeathTest, EndsTheRunWhenTheGuardedCallDoesNotReturn) {
    // The threadsafe style runs the death statement in a freshly executed copy of the test binary,
    // which suits a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Watchdog guard("the stuck call", milliseconds(20));
            std::atomic<bool> never{false};
            while (!never.load()) std::this_thread::sleep_for(milliseconds(1));
        },
        "the stuck call did not return within 20 ms");
}

}  // namespace
