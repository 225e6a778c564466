// The platform on Linux: device files through POSIX I/O that bypasses the page
// cache, drives from mountinfo, sysfs and udev, HID through hidapi (hidraw).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

class LinuxPlatform : public Platform {
public:
    struct Options {
        // Where the mounted filesystems and the block devices are read from;
        // tests point these at fixture copies.
        std::string mountinfo_path = "/proc/self/mountinfo";
        std::string sysfs_root = "/sys";
        // udev's ID_FS_LABEL_ENC of the block device major:minor, escapes
        // and all; "" when udev has none. Empty function: libudev's.
        std::function<std::string(unsigned major, unsigned minor)> label_of;
        // Where the label is looked for when udev gives none: the folder of
        // links named by label (escaped as ID_FS_LABEL_ENC) to device nodes.
        std::string by_label_root = "/dev/disk/by-label";
        // false skips O_DIRECT and takes the path used where a filesystem
        // refuses it (dropping the cached pages before a buffered read).
        bool direct_io = true;
        // Block alignment for O_DIRECT reads, a power of two; 0 (or any other
        // value) asks the filesystem (statx), falling back to 4096.
        std::uint32_t direct_io_align = 0;
    };

    LinuxPlatform();
    explicit LinuxPlatform(Options options);

    std::vector<std::u16string> drive_roots() override;
    bool is_removable(const std::u16string& root) override;
    std::u16string volume_label(const std::u16string& root) override;

    int write_device_file(const std::u16string& path, const void* data, std::uint32_t size) override;
    int read_device_file(const std::u16string& path, void* dst, std::uint32_t count, std::uint32_t offset) override;

    std::vector<HidInfo> hid_enumerate() override;
    std::unique_ptr<HidDevice> hid_open_path(const std::string& path) override;

    LastError last_error() override;

private:
    int read_buffered_uncached(int fd, void* dst, std::uint32_t count, std::uint32_t offset);

    Options options_;
};

}  // namespace platform
