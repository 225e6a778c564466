// The drive scan through the Linux layer on real folders: a mount table and a
// sysfs tree of the test's own make two removable drives, and what lies in
// their roots decides which one is the device.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "device/command.h"
#include "device/device_info.h"
#include "device/hid.h"
#include "platform/linux/linux_platform.h"
#include "tests/platform/fifo.h"
#include "tests/platform/test_util.h"

namespace {

using platform_test::TempDir;
namespace fs = std::filesystem;

// The reply file of a device in its application, with a boot block, so that
// the open sends no command.
std::vector<std::uint8_t> reply_file(const std::string& label) {
    std::vector<std::uint8_t> file(8192 + 1024, 0);
    std::memcpy(file.data() + 8192, label.data(), label.size());
    std::memcpy(file.data() + 8192 + 256, "BOOT_SFC_V2_400", 15);
    return file;
}

class LinuxDriveScan : public ::testing::Test {
protected:
    void SetUp() override {
        // Two partitions of USB disks: both count as removable.
        const fs::path sys = dir.path() / "sys";
        for (const auto& [devnum, disk] : {std::pair{"8:17", "sdb"}, std::pair{"8:33", "sdc"}}) {
            const fs::path part =
                fs::path("devices/pci0000:00/0000:00:14.0/usb2") / disk / "block" / disk / (std::string(disk) + "1");
            fs::create_directories(sys / part);
            std::ofstream(sys / part / "partition") << "1\n";
            fs::create_directories(sys / "dev" / "block");
            fs::create_directory_symlink(fs::path("../..") / part, sys / "dev" / "block" / devnum);
        }
        fs::create_directory(first_drive());
        fs::create_directory(second_drive());
        std::ofstream(dir.str("mountinfo")) << "30 1 8:17 / " << first_drive() << " rw - vfat /dev/sdb1 rw\n"
                                            << "31 1 8:33 / " << second_drive() << " rw - vfat /dev/sdc1 rw\n";
        platform::LinuxPlatform::Options o;
        o.mountinfo_path = dir.str("mountinfo");
        o.sysfs_root = sys.string();
        o.label_of = [this](unsigned, unsigned) { return udev_label; };
        o.by_label_root = dir.str("by-label");
        plat = std::make_unique<platform::LinuxPlatform>(o);
        platform::install(plat.get());
        hid_open(0, 0, 0, 0, 0);
        drive_root.clear();
    }
    void TearDown() override {
        drive_root.clear();
        platform::install(nullptr);
    }

    std::string first_drive() const { return dir.str("first"); }
    std::string second_drive() const { return dir.str("second"); }

    TempDir dir;
    std::string udev_label;  // as udev gives ID_FS_LABEL_ENC
    std::unique_ptr<platform::LinuxPlatform> plat;
};

TEST_F(LinuxDriveScan, ADriveWhoseReplyFileIsAFifoIsSkippedWithoutWaiting) {
    const std::string fifo = first_drive() + "/Q-DRIVER.DMP";
    ASSERT_TRUE(fifo_test::make_fifo(fifo));
    platform_test::write_file(second_drive() + "/Q-DRIVER.DMP", reply_file("SFC_PCB02_V100"));
    bool found = false;
    EXPECT_TRUE(fifo_test::returns_without_blocking([&] { found = scan_removable_drives(); }, {fifo}));
    EXPECT_TRUE(found);
    EXPECT_EQ(drive_root, platform::from_utf8(second_drive() + "/"));
    EXPECT_EQ(device_label, u"SFC_PCB02_V100");
}

// Info with nothing but such a drive: no device, and the window gets its
// answer at once.
TEST_F(LinuxDriveScan, OpenWithOnlyAFifoForAReplyFileFindsNoDevice) {
    const std::string fifo = first_drive() + "/Q-DRIVER.DMP";
    ASSERT_TRUE(fifo_test::make_fifo(fifo));
    bool opened = true;
    EXPECT_TRUE(fifo_test::returns_without_blocking([&] { opened = open_device(); }, {fifo}));
    EXPECT_FALSE(opened);
    EXPECT_EQ(drive_root, u"");
}

// The drive's label is the volume label itself, blanks included, cut after
// 61 characters as every label of the device information.
TEST_F(LinuxDriveScan, TheDriveLabelIsTheVolumeLabelCutAfter61Characters) {
    platform_test::write_file(first_drive() + "/Q-DRIVER.DMP", reply_file("SFC_PCB02_V100"));
    const std::pair<std::string, std::u16string> cases[] = {
        {"CART\\x20ONE", u"CART ONE"},
        {std::string(30, 'A') + "\\x20" + std::string(39, 'B'),
         std::u16string(30, u'A') + u" " + std::u16string(30, u'B')},
        {"", u""},
    };
    for (const auto& [encoded, shown] : cases) {
        udev_label = encoded;
        ASSERT_TRUE(open_device()) << encoded;
        EXPECT_EQ(driver_label, shown) << encoded;
    }
}

}  // namespace
