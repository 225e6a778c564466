// FIFOs for the tests that show a call never waits on one. A call that does
// block is let go by opening the FIFO from the test's side, so such a test
// fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace fifo_test {

inline bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }

// Lets a reader or a writer blocked on the FIFO go on: opening both ends is
// the partner it waits for, and closing them again gives the reader an end of
// file and the writer EPIPE.
inline void release(const std::string& path) {
    std::signal(SIGPIPE, SIG_IGN);
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// Releases the FIFOs until done() holds; a call that blocks again after each
// release (a second open) is let go each time. Past the bound the process
// aborts: a stuck call must end the run, never stall it.
template <class Done>
void release_until(const std::vector<std::string>& fifos, Done done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        for (const std::string& p : fifos) release(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!done()) {
        std::fprintf(stderr, "a call on a FIFO could not be released\n");
        std::abort();
    }
}

// Runs f on its own thread; true when it returned within the time allowed
// without anyone opening the FIFOs. Either way f has returned afterwards.
template <class F>
bool returns_without_blocking(F f, const std::vector<std::string>& fifos,
                              std::chrono::milliseconds allowed = std::chrono::seconds(10)) {
    std::promise<void> returned;
    std::future<void> ended = returned.get_future();
    std::thread t([&] {
        f();
        returned.set_value();
    });
    const bool in_time = ended.wait_for(allowed) == std::future_status::ready;
    release_until(fifos, [&] { return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    t.join();
    return in_time;
}

}  // namespace fifo_test
