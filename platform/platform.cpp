#include "platform/platform.h"

#include <atomic>

#include "platform/linux/linux_platform.h"

namespace platform {

namespace {

// Set only by tests and benchmarks; read by current() in any thread.
std::atomic<Platform*> g_installed{nullptr};

}  // namespace

Platform& current() {
    // Made on first use; it keeps only its options, so any thread may share it.
    static LinuxPlatform linux_platform;
    Platform* p = g_installed.load(std::memory_order_acquire);
    return p ? *p : linux_platform;
}

void install(Platform* p) { g_installed.store(p, std::memory_order_release); }

}  // namespace platform
