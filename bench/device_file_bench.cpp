// The open of a device file, which refuses FIFOs and devices before and after
// the open, against the same open as it was with its descriptor put back into
// blocking mode (two fcntl calls more), and against a bare open. The file is
// opened for O_DIRECT reads, as a window read opens it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/linux/files.h"

namespace {

constexpr int kOpensPerBatch = 2000;
constexpr int kFlags = O_RDONLY | O_DIRECT;

// The check as it was before the descriptor was left non-blocking.
int open_with_fcntl(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = ::open(path.c_str(), kFlags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int open_now(const std::string& path) { return platform::files::open_regular(path, kFlags); }
int open_bare(const std::string& path) { return ::open(path.c_str(), kFlags | O_CLOEXEC); }

// Microseconds per open and close, over one batch.
template <typename Open>
double batch_us(Open open, const std::string& path, bool* failed) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kOpensPerBatch; ++i) {
        const int fd = open(path);
        if (fd < 0) *failed = true;
        ::close(fd);
    }
    return bench::seconds_since(start) * 1e6 / kOpensPerBatch;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DeviceFileOpenAgainstTheOpenWithFcntl(benchmark::State& state) {
    // On the local disk, where O_DIRECT opens (/tmp may be a tmpfs that refuses it).
    char folder[] = "/var/tmp/ruriva-bench-open-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no folder under /var/tmp");
        return;
    }
    const std::string path = std::string(folder) + "/DUMP.ROM";
    std::ofstream(path, std::ios::binary) << std::string(32768, 'x');
    std::vector<double> before, after, bare, ratios;
    bool failed = false;
    for (auto _ : state) {
        // The three in turn, so that a burst of load falls on all of them alike.
        before.push_back(batch_us(open_with_fcntl, path, &failed));
        after.push_back(batch_us(open_now, path, &failed));
        bare.push_back(batch_us(open_bare, path, &failed));
        ratios.push_back(after.back() / before.back());
    }
    ::unlink(path.c_str());
    ::rmdir(folder);
    if (failed) {
        state.SkipWithError("an open failed");
        return;
    }
    state.counters["before_us"] = median(before);
    state.counters["after_us"] = median(after);
    state.counters["bare_open_us"] = median(bare);
    state.counters["ratio"] = median(ratios);  // after against before, batch by batch
}

}  // namespace

BENCHMARK(BM_DeviceFileOpenAgainstTheOpenWithFcntl)->Iterations(21)->Unit(benchmark::kMillisecond);
