// The drive list from fixture copies of mountinfo and of a sysfs tree, and
// from this machine's own mounts.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/linux/linux_platform.h"
#include "platform/linux/mountinfo.h"
#include "platform/linux/volume_label.h"
#include "test_util.h"

namespace {

using namespace platform_test;
using platform::LinuxPlatform;

const fs::path kFixtures = RURIVA_PLATFORM_FIXTURES;

// /sys/dev/block holds symlinks into /sys/devices; they are made here rather
// than kept in the source tree.
const std::pair<const char*, const char*> kBlockLinks[] = {
    {"8:2", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2"},
    {"8:16", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"},
    {"8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1"},
    {"8:32", "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdc"},
    {"8:33", "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdc/sdc1"},
    {"7:0", "devices/virtual/block/loop0"},
    {"179:0", "devices/platform/fe320000.mmc/mmc_host/mmc0/mmc0:0001/block/mmcblk0"},
    {"179:1", "devices/platform/fe320000.mmc/mmc_host/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1"},
    {"1:0", "devices/platform/usb3phy/block/ram0"},
};

class FixtureDrives : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sys = dir.path() / "sys";
        fs::copy(kFixtures / "sysfs", sys, fs::copy_options::recursive);
        fs::create_directories(sys / "dev" / "block");
        for (const auto& [devnum, target] : kBlockLinks) {
            fs::create_directory_symlink(fs::path("../..") / target, sys / "dev" / "block" / devnum);
        }
        fs::create_directory(by_label());
        plat = make_platform();
    }

    std::unique_ptr<LinuxPlatform> make_platform() {
        LinuxPlatform::Options o;
        o.mountinfo_path = (kFixtures / "mountinfo").string();
        o.sysfs_root = (dir.path() / "sys").string();
        o.label_of = [this](unsigned major, unsigned minor) {
            asked.emplace_back(major, minor);
            auto it = labels.find({major, minor});
            return it == labels.end() ? std::string() : it->second;
        };
        o.by_label_root = by_label();
        return std::make_unique<LinuxPlatform>(o);
    }
    std::string by_label() const { return dir.str("by-label"); }

    TempDir dir;
    std::map<std::pair<unsigned, unsigned>, std::string> labels = {
        {{8, 33}, "CART"},
        {{8, 32}, "WHOLE DISK"},
        {{179, 1}, "SD CARD"},
        {{8, 17}, "Backup \xc3\x9cn\xc3\xaf"},
    };
    std::vector<std::pair<unsigned, unsigned>> asked;
    std::unique_ptr<LinuxPlatform> plat;
};

struct DriveCase {
    std::u16string root;
    bool removable;
    std::u16string label;
};

const DriveCase kDrives[] = {
    {u"/proc/", false, u""},
    {u"/sys/", false, u""},
    {u"/", false, u""},                                     // sda2: a partition of a fixed disk
    {u"/dev/shm/", false, u""},                             // tmpfs: no block device
    {u"/mnt/backup disk/", true, u"Backup \u00dcn\u00ef"},  // USB disk that reports removable 0
    {u"/mnt/cards/CART/", true, u"CART"},                   // partition of a disk that reports removable 1
    {u"/media/ruri/SD\tCARD/", true, u"SD CARD"},           // automount folder; the disk itself reports 0
    {u"/mnt/image/", true, u"WHOLE DISK"},                  // the disk mounted over the loop device is what shows
    {u"/run/media/ruri/EMU/", true, u""},                   // automount folder, no block device: no label
    {u"/mnt/nvme/", false, u""},                            // no sysfs entry at all
    {u"/home/", false, u""},
    {u"/mnt/back\\slash\\040/", false, u""},  // "usb3phy" is no USB bus
    {u"/mediation/", false, u""},             // not under /media/
};

TEST_F(FixtureDrives, ListsMountPointsInOrderOnceEach) {
    std::vector<std::u16string> expected;
    for (const auto& d : kDrives) {
        expected.push_back(d.root);
    }
    EXPECT_EQ(plat->drive_roots(), expected);
}

TEST_F(FixtureDrives, RemovableAndLabelPerDrive) {
    for (const auto& d : kDrives) {
        SCOPED_TRACE(platform::to_utf8(d.root));
        EXPECT_EQ(plat->is_removable(d.root), d.removable);
        EXPECT_EQ(plat->volume_label(d.root), d.label);
    }
}

TEST_F(FixtureDrives, LabelsAreAskedOnlyForBlockDevices) {
    for (const auto& d : kDrives) {
        plat->volume_label(d.root);
    }
    for (const auto& [major, minor] : asked) {
        EXPECT_NE(major, 0u) << "asked a label for " << major << ":" << minor;
    }
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::make_pair(8u, 32u)), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), std::make_pair(7u, 0u)), asked.end())
        << "the hidden loop mount's label was asked";
}

// udev's ID_FS_LABEL_ENC keeps the label's blanks and other bytes as \xNN
// escapes; ID_FS_LABEL would have put '_' in their place.
TEST_F(FixtureDrives, UdevLabelEscapesAreDecoded) {
    labels = {
        {{8, 33}, "CART\\x20ONE"},
        {{8, 17}, "a\\x5cx20\\x2fb"},        // an escaped backslash starts no escape
        {{179, 1}, "CART\\x20\\x9aN\\xd8"},  // CP850 bytes of a FAT label: no UTF-8
        {{8, 32}, "\xf0\x90\x82\x80\\x41"},  // U+10080 as udev keeps valid UTF-8
    };
    EXPECT_EQ(plat->volume_label(u"/mnt/cards/CART/"), u"CART ONE");
    EXPECT_EQ(plat->volume_label(u"/mnt/backup disk/"), u"a\\x20/b");
    EXPECT_EQ(plat->volume_label(u"/media/ruri/SD\tCARD/"), u"CART \ufffdN\ufffd");
    EXPECT_EQ(plat->volume_label(u"/mnt/image/"), u"\U00010080A");
}

// Without udev (no entry for the drive) the label is the name of the
// by-label link that points at the drive's device, escaped as udev writes it.
TEST_F(FixtureDrives, WithoutUdevTheByLabelLinkToTheDeviceGivesTheLabel) {
    const fs::path nodes = dir.path() / "dev";
    fs::create_directory(nodes);
    const std::pair<const char*, unsigned> kNodes[] = {
        {"sdc", makedev(8, 32)}, {"sdb1", makedev(8, 17)}, {"mmcblk0p2", makedev(179, 2)}};
    for (const auto& [name, devnum] : kNodes) {
        if (::mknod((nodes / name).c_str(), S_IFBLK | 0600, devnum) != 0) {
            GTEST_SKIP() << "cannot make block device nodes: " << std::strerror(errno);
        }
    }
    const fs::path by = by_label();
    fs::create_symlink("../dev/sdc", by / "WHOLE\\x20DISK");
    fs::create_symlink("../dev/sdb1", by / "NOT\\x20THIS");
    fs::create_symlink("../dev/mmcblk0p2", by / "OTHER\\x20PART");  // 179:2, not the mounted 179:1
    fs::create_symlink("../dev/gone", by / "DANGLING");
    platform_test::write_file((by / "PLAIN").string(), {1});
    labels = {{{8, 17}, "FROM\\x20UDEV"}};

    EXPECT_EQ(plat->volume_label(u"/mnt/image/"), u"WHOLE DISK");
    EXPECT_EQ(plat->volume_label(u"/mnt/backup disk/"), u"FROM UDEV") << "udev's label comes first";
    EXPECT_EQ(plat->volume_label(u"/media/ruri/SD\tCARD/"), u"");
    EXPECT_EQ(plat->volume_label(u"/mnt/cards/CART/"), u"");
}

TEST_F(FixtureDrives, RootsNotInTheListAreNeitherRemovableNorLabelled) {
    for (const std::u16string root : {u"/mnt/broken/", u"/nowhere/", u"", u"/mnt/cards/"}) {
        EXPECT_FALSE(plat->is_removable(root)) << platform::to_utf8(root);
        EXPECT_EQ(plat->volume_label(root), u"") << platform::to_utf8(root);
    }
    // The trailing '/' may be left off.
    EXPECT_TRUE(plat->is_removable(u"/mnt/cards/CART"));
}

TEST(Mountinfo, UnescapesOctalEscapesOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"/media/ruri/MY\\040CART", "/media/ruri/MY CART"},
        {"/a\\011b\\012c", "/a\tb\nc"},
        {"/back\\134040", "/back\\040"},  // the decoded backslash starts nothing
        {"/x\\04", "/x\\04"},             // too short to be an escape
        {"/x\\089", "/x\\089"},           // not octal
        {"/\\303\\234", "/\xc3\x9c"},     // bytes of a UTF-8 name
        {"/end\\", "/end\\"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(platform::detail::unescape_mount_field(in), out) << in;
    }
}

TEST(VolumeLabel, DecodesUdevEscapesOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"CART\\x20ONE", "CART ONE"},
        {"CART ONE", "CART ONE"},
        {"A\\x2fB\\x5C", "A/B\\"},  // either case of hex digits
        {"\\x5cx41", "\\x41"},      // the decoded backslash starts nothing
        {"\\x41\\x42", "AB"},
        {"\\xc3\\x9c", "\xc3\x9c"},  // bytes, whatever they encode
        {"\\x4", "\\x4"},            // too short to be an escape
        {"\\x4g", "\\x4g"},          // not hex
        {"\\X41", "\\X41"},          // udev writes a small x only
        {"end\\", "end\\"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(platform::detail::decode_label_escapes(in), out) << in;
    }
}

TEST(Mountinfo, UnreadableFileGivesNoDrives) {
    LinuxPlatform::Options o;
    o.mountinfo_path = "/nonexistent/mountinfo";
    LinuxPlatform plat(o);
    EXPECT_TRUE(plat.drive_roots().empty());
    EXPECT_FALSE(plat.is_removable(u"/"));
}

TEST(SystemDrives, ListsThisMachinesMounts) {
    LinuxPlatform plat;
    auto roots = plat.drive_roots();
    ASSERT_FALSE(roots.empty());
    EXPECT_NE(std::find(roots.begin(), roots.end(), u"/"), roots.end());
    for (const auto& r : roots) {
        EXPECT_EQ(r.back(), u'/') << platform::to_utf8(r);
    }
    EXPECT_FALSE(plat.is_removable(u"/proc/"));
    EXPECT_EQ(plat.volume_label(u"/proc/"), u"");
}

// A folder with blanks and a backslash in its name, mounted for real, comes
// back under its own name. Needs root; skipped where mounting is not allowed.
TEST(SystemDrives, MountWithBlanksInItsNameIsListedUnescaped) {
    TempDir dir;
    const std::string name = "My Cart\ttab\\back";
    const std::string mp = dir.str(name);
    fs::create_directory(mp);
    if (::mount("ruriva-test", mp.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount tmpfs: " << std::strerror(errno);
    }
    LinuxPlatform plat;
    auto roots = plat.drive_roots();
    bool removable = plat.is_removable(platform::from_utf8(mp + "/"));
    ::umount2(mp.c_str(), 0);

    EXPECT_NE(std::find(roots.begin(), roots.end(), platform::from_utf8(mp + "/")), roots.end());
    EXPECT_FALSE(removable);
}

}  // namespace
