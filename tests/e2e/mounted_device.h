// The program's own Linux layer in front of the emulated device mounted as a
// real drive over FUSE: every command file and reply goes through the kernel,
// the page cache and the drive scan, as with the device itself.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/command.h"
#include "device/device_info.h"
#include "device/hid.h"
#include "emulator/emulator.h"
#include "emulator/sfc_cart.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "tests/support/test_image.h"
#include "tools/emulated-device/fuse_drive.h"

namespace e2e {

inline std::string user_name() {
    const char* u = std::getenv("USER");
    if (u && *u) return u;
    return ::geteuid() == 0 ? "root" : std::to_string(::geteuid());
}

// A folder under the desktop's automount root, unique to this process.
inline std::string automount_folder(const std::string& what) {
    static int serial = 0;
    return "/run/media/" + user_name() + "/RURIVA-" + what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++serial);
}

// The kernel's own mount-table lines for "/" and the given mount points, in
// that order, so the drive scan sees real entries but none of the mounts that
// other processes (other test runs among them) have made meanwhile.
inline std::string mountinfo_view(const std::vector<std::string>& mount_points, const std::string& file) {
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> lines(mount_points.size() + 1);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, mount_point;
        fields >> id >> parent >> dev >> root >> mount_point;
        if (mount_point == "/") lines[0] = line;
        for (std::size_t i = 0; i < mount_points.size(); ++i)
            if (mount_point == mount_points[i]) lines[i + 1] = line;
    }
    std::ofstream out(file, std::ios::trunc);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].empty()) return {};  // not mounted
    for (const auto& l : lines)
        if (!l.empty()) out << l << '\n';
    return out ? file : std::string();
}

class MountedDevice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!emu::FuseDrive::available(&why)) GTEST_SKIP() << "FUSE is not available here: " << why;
        // The drive scan takes only mounts under /media/ and /run/media/ for
        // removable drives, and only root may make a mount folder there.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount under /run/media/";
        auto slot = std::make_unique<emu::SfcSlot>();
        slot_ = slot.get();
        device_.add_module(std::move(slot));
        drive_ = std::make_unique<emu::FuseDrive>(device_);
        folder_ = automount_folder("E2E");
        std::string error;
        ASSERT_TRUE(drive_->mount(folder_, &error)) << error;
        drive_->serve_in_background();
        view_ = "/tmp/ruriva-e2e-mountinfo-" + std::to_string(::getpid());
        ASSERT_FALSE(mountinfo_view({folder_}, view_).empty());
        platform::LinuxPlatform::Options options;
        options.mountinfo_path = view_;
        linux_ = std::make_unique<platform::LinuxPlatform>(options);
        platform::install(linux_.get());
        drive_root.clear();
        command_counter = 0;
        hid_open(0, 0, 0, 0, 0);
    }

    void TearDown() override {
        platform::install(nullptr);
        drive_root.clear();
        hid_open(0, 0, 0, 0, 0);
        if (drive_) drive_->unmount();
        if (!view_.empty()) std::remove(view_.c_str());
    }

    // The drive's root as the program names it.
    std::u16string root() const { return platform::from_utf8(folder_ + "/"); }

    // Inserts a cartridge whose ROM is the test image of the given seed.
    emu::SfcCart& insert(emu::SfcMapping mapping, std::size_t rom_size, std::uint32_t seed, std::size_t sram_size = 0) {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        slot_->insert(std::make_unique<emu::SfcCart>(mapping, test_image(rom_size, seed), sram_size));
        return *slot_->cart();
    }

    // The device's files vanish while the file system stays mounted, as
    // when the device drops off the bus.
    void pull_files() {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        device_.drive_face = false;
    }

    // The file system is taken away under the program (lazily, as a desktop
    // does when the stick is pulled out).
    void unmount_under_the_program() { ASSERT_EQ(::umount2(folder_.c_str(), MNT_DETACH), 0); }

    // What reached the device, of one kind.
    std::vector<emu::Event> events_of(emu::Event::Kind kind) {
        std::vector<emu::Event> out;
        for (auto& e : drive_->events())
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    emu::Device device_;
    emu::SfcSlot* slot_ = nullptr;
    std::unique_ptr<emu::FuseDrive> drive_;
    std::unique_ptr<platform::LinuxPlatform> linux_;
    std::string folder_;
    std::string view_;
};

}  // namespace e2e
