// The operating-system services the device link needs: device files on a
// mounted drive, the drive list, and HID reports. The device link reaches
// them only through current(), so tests can install the emulated device in
// place of the real system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// 16-bit texts as the program holds them; the system gets UTF-8.
#include "platform/text.h"

namespace platform {

// Paths and names longer than this are refused, never shortened.
constexpr std::size_t kMaxPath = 259;

// The last failure of a platform call on the calling thread.
struct LastError {
    long code = 0;        // errno, or -1 for a failure that has no errno
    std::u16string text;  // the system's message for it, may be empty
};

struct HidInfo {
    std::string path;
    int vendor_id = 0;
    int product_id = 0;
    int usage_page = 0;
    int usage = 0;
};

// One open HID device. Reports carry the report id in byte 0.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Sends data[0..len) as one output report (data[0] = report id).
    // Returns the bytes transferred including the id, 0 on time-out, -1 on error.
    virtual int write(const std::uint8_t* data, std::size_t len, int timeout_ms) = 0;
    // Reads one input report into data with the report id in data[0].
    // Returns the bytes transferred including the id, 0 on time-out, -1 on error.
    virtual int read(std::uint8_t* data, std::size_t len, int timeout_ms) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Mounted drives in the system's order; each root ends with '/'.
    virtual std::vector<std::u16string> drive_roots() = 0;
    virtual bool is_removable(const std::u16string& root) = 0;
    // Empty when the drive has no label.
    virtual std::u16string volume_label(const std::u16string& root) = 0;

    // Creates or replaces the file with one write and returns only once the
    // bytes have reached the device. Returns the bytes written, -1 when the
    // file cannot be created.
    virtual int write_device_file(const std::u16string& path, const void* data, std::uint32_t size) = 0;
    // Reads count bytes at offset from the device itself, never from a cache.
    // Returns the bytes read (short at the end of the file), -1 when the file
    // cannot be opened or read. A short read may leave dst[result..count)
    // overwritten (whole blocks land in dst); nothing past count is touched.
    virtual int read_device_file(const std::u16string& path, void* dst, std::uint32_t count, std::uint32_t offset) = 0;

    // Present HID interfaces, in the system's enumeration order.
    virtual std::vector<HidInfo> hid_enumerate() = 0;
    // nullptr when the device cannot be opened.
    virtual std::unique_ptr<HidDevice> hid_open_path(const std::string& path) = 0;

    virtual LastError last_error() = 0;
};

// The platform in use: the Linux one unless a test installed another.
Platform& current();
// Installs p (not owned); nullptr restores the Linux platform.
void install(Platform* p);

// Local image files: ordinary buffered I/O on the user's own files.
// Each refuses a path longer than kMaxPath or holding U+FFFD (a name the
// toolkit could not decode). Only regular files are read: a FIFO, a device or
// a folder is refused without being waited on.
// True when path names a regular file (symbolic links followed).
bool local_is_regular(const std::u16string& path);
// Reads up to count bytes at offset; bytes read, -1 when the file cannot be opened.
int local_read_at(const std::u16string& path, void* buffer, std::uint32_t count, std::uint32_t offset);
// Size in bytes, -1 when the file cannot be opened.
long long local_size(const std::u16string& path);
// Writes the whole file through a temporary file renamed over the target once
// every byte is synced and the temporary closed, each step checked, so a
// failure never leaves a partial file nor destroys the one it replaces; the
// last error then gives the system's reason. A symbolic link stays and the
// file it leads to is replaced, keeping its owner, group, mode, access ACL
// and user attributes as far as the process and the file system allow, and
// never open to anyone more than before, not even while it is written. An
// existing target that is no regular file, that the user may not write, whose
// access ACL cannot be read, or whose rename a sticky folder would refuse, a
// link in a sticky folder that the kernel's fs.protected_symlinks rule would
// not follow, and a folder that keeps what is made in it (append-only), are
// refused. Returns count on success, -1 on any failure.
int local_replace(const std::u16string& path, const void* data, std::uint32_t count);
// Whether local_replace could write path now: the same checks, the old file's
// attributes read, and a trial temporary file, made, named and removed as the
// replace would; the target is untouched. Where the folder refuses the
// removal, the answer is no and the empty trial file stays.
bool local_can_replace(const std::u16string& path);

}  // namespace platform
