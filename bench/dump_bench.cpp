// A 96 Mbit HiROM dump through DumpThread, the SFC mapper, the device link and
// the Linux layer, from a drive that is a folder of plain files on the local
// disk, against reading the same bytes of its window file with O_DIRECT in
// 32 KiB blocks; and the dump's peak memory against the image size.
#include <QString>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/threads.h"
#include "bench/bench_util.h"
#include "device/command.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "systems/sfc/sfc_mapping.h"
#include "systems/sfc/sfc_panel.h"
#include "tests/support/test_image.h"

namespace {

constexpr int kImageSize = 96 * 0x20000;  // 96 Mbit
constexpr std::size_t kWindowSize = 0x1000000;
constexpr std::uint32_t kBlock = 0x8000;

bool write_file(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Remembers which ranges of the window file the dump asks for.
class Recording : public platform::Platform {
public:
    explicit Recording(platform::Platform& real) : real_(real) {}
    struct Range {
        std::uint32_t offset, count;
    };
    std::vector<Range> window_reads;

    std::vector<std::u16string> drive_roots() override { return real_.drive_roots(); }
    bool is_removable(const std::u16string& r) override { return real_.is_removable(r); }
    std::u16string volume_label(const std::u16string& r) override { return real_.volume_label(r); }
    int write_device_file(const std::u16string& p, const void* d, std::uint32_t n) override {
        return real_.write_device_file(p, d, n);
    }
    int read_device_file(const std::u16string& p, void* d, std::uint32_t n, std::uint32_t o) override {
        if (p.size() >= 8 && p.compare(p.size() - 8, 8, u"DUMP.ROM") == 0) window_reads.push_back({o, n});
        return real_.read_device_file(p, d, n, o);
    }
    std::vector<platform::HidInfo> hid_enumerate() override { return real_.hid_enumerate(); }
    std::unique_ptr<platform::HidDevice> hid_open_path(const std::string& p) override { return real_.hid_open_path(p); }
    platform::LastError last_error() override { return real_.last_error(); }

private:
    platform::Platform& real_;
};

// The device's drive as plain files in a folder on the local disk: the reply
// file with an information block that also passes for the slot's firmware
// label, empty command files, and a 16 MiB window. The platform is shown a
// mount table with that folder and a sysfs in which its disk is removable.
struct FileDrive {
    std::string base;
    std::string folder;
    std::string output;
    std::unique_ptr<platform::LinuxPlatform> linux_platform;
    std::vector<Recording::Range> ranges;
    std::string error;

    FileDrive() {
        char tmpl[] = "/var/tmp/ruriva-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            error = "no folder under /var/tmp";
            return;
        }
        base = tmpl;
        folder = base + "/RURIVA";
        output = (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : base) + "/ruriva-bench-" +
                 std::to_string(::getpid()) + ".sfc";
        ::mkdir(folder.c_str(), 0755);
        std::vector<std::uint8_t> reply(8192 + 1024, 0);
        std::memcpy(reply.data() + 8192, "SFC_PCB02_FW400", 15);
        std::memcpy(reply.data() + 8192 + 1016, "20210926", 8);
        const auto window = test_image(kWindowSize, 11);
        if (!write_file(folder + "/Q-DRIVER.DMP", reply.data(), reply.size()) ||
            !write_file(folder + "/DUMP.ROM", window.data(), window.size())) {
            error = "cannot write the drive's files";
            return;
        }
        for (int i = 0; i < 4; ++i) write_file(folder + "/CMD" + std::to_string(i) + ".CMD", "", 0);
        ::sync();

        struct stat st {};
        ::stat(folder.c_str(), &st);
        const std::string devno = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        const std::string sys_disk = base + "/sys/dev/block/" + devno;
        std::system(("mkdir -p '" + sys_disk + "'").c_str());
        write_file(sys_disk + "/removable", "1\n", 2);
        const std::string line = "900 1 " + devno + " / " + folder + " rw,relatime - ext4 /dev/bench rw\n";
        write_file(base + "/mountinfo", line.data(), line.size());

        platform::LinuxPlatform::Options options;
        options.mountinfo_path = base + "/mountinfo";
        options.sysfs_root = base + "/sys";
        options.label_of = [](unsigned, unsigned) { return std::string("RURIVA"); };
        linux_platform = std::make_unique<platform::LinuxPlatform>(options);
        platform::install(linux_platform.get());
        sfc_current_mmc_type.store(HIROM);

        // One dump through a recorder gives the ranges the plain read repeats.
        Recording rec(*linux_platform);
        platform::install(&rec);
        const bool ok = dump();
        platform::install(linux_platform.get());
        ranges = rec.window_reads;
        if (!ok)
            error = "the dump failed";
        else if (ranges.size() != kImageSize / kBlock)
            error = "the dump did not read in 32 KiB chunks";
    }

    ~FileDrive() {
        platform::install(nullptr);
        std::remove(output.c_str());
        if (!base.empty()) std::system(("rm -rf '" + base + "'").c_str());
    }

    // The Dump button's job; true when it ended in success with the whole file.
    // *reading gets the seconds from the first chunk's start to the last one's
    // end, *finishing those from there to the job's end (CRC-32, the file).
    bool dump(double* reading = nullptr, double* finishing = nullptr) {
        DumpThread t;
        t.file_name = QString::fromStdString(output);
        t.size = kImageSize;
        t.init = sfc_rom_init;
        t.read = sfc_rom_read;
        int result = -1;
        std::chrono::steady_clock::time_point first, last;
        std::chrono::steady_clock::time_point ended;
        QObject::connect(
            &t, &DumpThread::error, &t,
            [&](int e) {
                result = e;
                ended = std::chrono::steady_clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(
            &t, &DumpThread::set_progress, &t,
            [&](int ile, int max) {
                if (ile == 0 && max == 1) first = std::chrono::steady_clock::now();
                if (ile == kImageSize && max == kImageSize) last = std::chrono::steady_clock::now();
            },
            Qt::DirectConnection);
        t.start();
        t.wait();
        struct stat st {};
        const bool whole = ::stat(output.c_str(), &st) == 0 && st.st_size == kImageSize;
        std::remove(output.c_str());
        if (reading) *reading = std::chrono::duration<double>(last - first).count();
        if (finishing) *finishing = std::chrono::duration<double>(ended - last).count();
        return result == 1 && whole;
    }

    // The same ranges of the window file, one O_DIRECT read of 32 KiB each.
    bool plain_read() {
        int fd = ::open((folder + "/DUMP.ROM").c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0) return false;
        void* mem = nullptr;
        if (::posix_memalign(&mem, 4096, kBlock) != 0) {
            ::close(fd);
            return false;
        }
        bool ok = true;
        for (const auto& r : ranges) ok = ok && ::pread(fd, mem, r.count, r.offset) == static_cast<ssize_t>(r.count);
        std::free(mem);
        ::close(fd);
        return ok;
    }
};

FileDrive& drive() {
    static FileDrive d;
    return d;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_DumpHiRom96MbitAgainstPlainDirectRead(benchmark::State& state) {
    FileDrive& d = drive();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    // The image buffer comes from the allocator's heap and stays there from one
    // dump to the next, as the allocator's own thresholds leave it in a program
    // that has dumped before; a first dump also faults in fresh pages.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // One dump and one plain read per iteration, back to back; the figures are
    // medians over the iterations, so a burst of load elsewhere on the machine
    // during one pair does not decide them.
    std::vector<double> dump_s, reading_s, finishing_s, plain_s, whole, reads;
    bool flip = false;
    for (auto _ : state) {
        double dump = 0, reading = 0, finishing = 0, plain = 0;
        // Alternate which goes first, so neither always meets a warmer disk.
        for (int k = 0; k < 2; ++k) {
            const auto t = std::chrono::steady_clock::now();
            if ((k == 0) == flip) {
                if (!d.dump(&reading, &finishing)) return state.SkipWithError("a dump failed");
                dump = bench::seconds_since(t);
            } else {
                if (!d.plain_read()) return state.SkipWithError("the plain read failed");
                plain = bench::seconds_since(t);
            }
        }
        flip = !flip;
        dump_s.push_back(dump);
        reading_s.push_back(reading);
        finishing_s.push_back(finishing);
        plain_s.push_back(plain);
        whole.push_back(plain / dump);
        reads.push_back(plain / reading);
    }
    const double mib = kImageSize / double(1 << 20);
    state.counters["dump_MiB/s"] = mib / median(dump_s);
    state.counters["reads_MiB/s"] = mib / median(reading_s);
    state.counters["plain_MiB/s"] = mib / median(plain_s);
    // Where the rest of the job's time goes: the device open before the
    // chunks, the CRC-32 and the file after them.
    state.counters["open_ms"] = 1e3 * (median(dump_s) - median(reading_s) - median(finishing_s));
    state.counters["crc_and_file_ms"] = 1e3 * median(finishing_s);
    // The whole job: device open, chunks, CRC-32 and the file written.
    state.counters["ratio"] = median(whole);  // goal: at least 0.95
    // The chunks alone, first to last, without the open and the file.
    state.counters["reads_ratio"] = median(reads);
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

void BM_DumpHiRom96MbitPeakMemory(benchmark::State& state) {
    // Image-sized blocks come from the system and go back to it when freed, as
    // a process's first dump gets them, so memory an earlier dump freed cannot
    // stay resident in the allocator and be reused here unseen.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    FileDrive& d = drive();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    ::malloc_trim(0);
    double extra_mib = 0;
    for (auto _ : state) {
        const long before = status_kib("VmRSS:");
        // Restarts the peak at the present size, so VmHWM is this dump's peak.
        std::ofstream("/proc/self/clear_refs") << "5";
        if (status_kib("VmHWM:") > before + 1024) return state.SkipWithError("cannot reset the peak (clear_refs)");
        if (!d.dump()) return state.SkipWithError("a dump failed");
        extra_mib = std::max(extra_mib, (status_kib("VmHWM:") - before) / 1024.0);
    }
    const double image_mib = kImageSize / double(1 << 20);
    state.counters["image_MiB"] = image_mib;
    state.counters["peak_extra_MiB"] = extra_mib;
    state.counters["ratio"] = extra_mib / image_mib;
}

}  // namespace

// The peak first, before other dumps have left memory behind in the allocator.
BENCHMARK(BM_DumpHiRom96MbitPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpHiRom96MbitAgainstPlainDirectRead)->Iterations(20)->Unit(benchmark::kMillisecond);
