// The HID face without a device: what can be shown without hardware is that
// failures are refused cleanly and carry hidapi's or the system's message.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux/linux_platform.h"
#include "test_util.h"

namespace {

using namespace platform_test;
using platform::LinuxPlatform;

bool contains(const std::u16string& text, const std::string& part) {
    return text.find(platform::from_utf8(part)) != std::u16string::npos;
}

TEST(Hid, MissingDeviceGivesNullAndTheReason) {
    LinuxPlatform plat;
    EXPECT_EQ(plat.hid_open_path("/dev/hidraw-ruriva-missing"), nullptr);
    platform::LastError err = plat.last_error();
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_TRUE(contains(err.text, "/dev/hidraw-ruriva-missing")) << platform::to_utf8(err.text);
}

// hidapi's own open crashes on a node that is not hidraw; such paths must be
// refused before they reach it.
TEST(Hid, PathsThatAreNoHidrawDeviceAreRefused) {
    TempDir dir;
    write_file(dir.str("hidraw0"), test_image(64, 1));
    LinuxPlatform plat;
    for (const std::string& path : {dir.str("hidraw0"), std::string("/dev/null"), dir.str()}) {
        EXPECT_EQ(plat.hid_open_path(path), nullptr) << path;
        EXPECT_EQ(plat.last_error().code, ENODEV) << path;
        EXPECT_TRUE(contains(plat.last_error().text, path)) << path;
    }
}

}  // namespace
