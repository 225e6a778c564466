/*
 * Gives tests bounded waits that end on time instead of hanging. wait_until polls a predicate.
 * Watchdog runs a thread that aborts the whole process when its scope outlives the bound. Gate
 * holds a worker thread inside arrive() until the test calls open() or the Gate is destroyed.
 * Watchdog and Gate each keep their state under their own mutex and wake waiters through one
 * condition variable.
 */
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // Once the deadline passes, done() is checked one last time, so a condition that came true
        // during the final sleep still counts as met.
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Watchdog::Watchdog(const char* what, std::chrono::milliseconds bound)
    : thread_([this, what, bound] {
          std::unique_lock<std::mutex> lock(m_);
          // This returns false only if the bound passes while done_ is still false; the destructor
          // sets done_ to end the wait early.
          if (!cv_.wait_for(lock, bound, [this] { return done_; })) {
              std::fprintf(stderr, "%s did not return within %lld ms\n", what, static_cast<long long>(bound.count()));
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        // done_ is set under m_ so the watchdog thread cannot miss the notify between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
    }
    cv_.notify_all();
    // The thread is joined before m_ and cv_ are destroyed, because it still uses them.
    thread_.join();
}

Gate::~Gate() {
    std::unique_lock<std::mutex> lock(m_);
    opened_ = true;
    cv_.notify_all();
    // The destructor waits until held_ falls to zero, so a worker still inside arrive() never
    // touches m_ or cv_ after they are gone.
    if (!cv_.wait_for(lock, bound_, [this] { return held_ == 0; })) {
        std::fprintf(stderr, "a worker held at a gate did not leave it\n");
        std::abort();
    }
}

void Gate::arrive() {
    std::unique_lock<std::mutex> lock(m_);
    arrived_ = true;
    // held_ counts the workers currently inside arrive(); the destructor waits on it.
    ++held_;
    cv_.notify_all();
    // If the bound passes, the failure is recorded without aborting, and the worker carries on as
    // if the gate had opened.
    if (!cv_.wait_for(lock, bound_, [this] { return opened_; }))
        ADD_FAILURE() << "the test never let the worker held at the gate go on";
    --held_;
    cv_.notify_all();
}

bool Gate::wait_arrived() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, bound_, [this] { return arrived_; });
}

void Gate::open() {
    std::lock_guard<std::mutex> lock(m_);
    opened_ = true;
    cv_.notify_all();
}
