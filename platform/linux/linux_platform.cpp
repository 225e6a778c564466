#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <hidapi.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>

#include "platform/linux/mountinfo.h"
#include "platform/linux/sys_error.h"
#include "platform/linux/volume_label.h"
#include "platform/text.h"

namespace platform {

namespace {

using detail::open_regular;
using detail::set_errno_error;
using detail::system_path;

constexpr std::uint32_t kDefaultAlign = 4096;
// The bounce buffer of an unaligned read is filled and emptied in pieces of
// this size, so a large unaligned read does not need a second buffer as big.
constexpr std::size_t kBounceLimit = 1u << 20;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result; the destructor then does nothing.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The alignment O_DIRECT asks of the file offset, the count and the buffer.
std::uint32_t direct_io_alignment(int fd) {
#ifdef STATX_DIOALIGN
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &stx) == 0 && (stx.stx_mask & STATX_DIOALIGN) &&
        stx.stx_dio_offset_align != 0) {
        std::uint32_t align = std::max(stx.stx_dio_offset_align, stx.stx_dio_mem_align);
        if (is_power_of_two(align) && align <= (1u << 20)) {
            return std::max<std::uint32_t>(align, sizeof(void*));
        }
    }
#else
    (void)fd;
#endif
    return kDefaultAlign;
}

// pread until want bytes or the end of the file. Under O_DIRECT a count that is
// not a whole number of blocks only comes at the end of the file, so it stops
// there rather than ask again at an unaligned offset.
long long pread_full(int fd, unsigned char* buf, std::size_t want, off_t pos, std::uint32_t block) {
    std::size_t done = 0;
    while (done < want) {
        ssize_t n = ::pread(fd, buf + done, want - done, pos + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
        if (block > 1 && static_cast<std::size_t>(n) % block != 0) {
            break;
        }
    }
    return static_cast<long long>(done);
}

// Result of a direct read that the filesystem refused for its alignment.
constexpr long long kDirectRefused = -2;

long long read_direct(int fd, unsigned char* dst, std::uint32_t count, std::uint32_t offset, std::uint32_t align) {
    if (count == 0) {
        return 0;
    }
    const bool aligned =
        reinterpret_cast<std::uintptr_t>(dst) % align == 0 && offset % align == 0 && count % align == 0;
    if (aligned) {
        long long got = pread_full(fd, dst, count, offset, align);
        if (got < 0) {
            return errno == EINVAL ? kDirectRefused : -1;
        }
        return got;
    }

    const std::uint64_t start = offset - offset % align;
    const std::uint64_t head = offset - start;
    const std::uint64_t span = (head + count + align - 1) / align * align;
    const std::size_t piece_max =
        static_cast<std::size_t>(std::min<std::uint64_t>(span, std::max<std::size_t>(kBounceLimit, align)));
    void* mem = nullptr;
    if (::posix_memalign(&mem, std::max<std::size_t>(align, sizeof(void*)), piece_max) != 0) {
        errno = ENOMEM;
        return -1;
    }
    std::unique_ptr<unsigned char, decltype(&std::free)> bounce(static_cast<unsigned char*>(mem), &std::free);

    std::uint64_t copied = 0;
    std::uint64_t pos = start;
    std::uint64_t skip = head;
    while (copied < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(span - (pos - start), piece_max));
        long long got = pread_full(fd, bounce.get(), want, static_cast<off_t>(pos), align);
        if (got < 0) {
            if (copied == 0 && errno == EINVAL) {
                return kDirectRefused;
            }
            if (copied == 0) {
                return -1;
            }
            set_errno_error(errno);  // the bytes before the failure are still delivered
            return static_cast<long long>(copied);
        }
        const std::uint64_t g = static_cast<std::uint64_t>(got);
        if (g > skip) {
            const std::uint64_t n = std::min<std::uint64_t>(g - skip, count - copied);
            std::memcpy(dst + copied, bounce.get() + skip, static_cast<std::size_t>(n));
            copied += n;
        }
        if (g < want) {
            break;  // end of the file
        }
        skip = 0;
        pos += g;
    }
    return static_cast<long long>(copied);
}

std::string parent_folder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fsync_failed(int fd) {
    // EINVAL/EROFS: the object cannot be synchronised at all, so there is
    // nothing the call could have achieved.
    return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
}

std::string root_of(const std::string& mount_point) {
    return mount_point.back() == '/' ? mount_point : mount_point + '/';
}

// The visible mount at root: the last entry mounted on that folder.
bool find_mount(const std::string& mountinfo_path, const std::u16string& root, detail::MountEntry& out) {
    std::string want = to_utf8(root);
    if (want.empty()) {
        return false;
    }
    if (want.back() != '/') {
        want += '/';
    }
    bool found = false;
    for (auto& e : detail::read_mountinfo(mountinfo_path)) {
        if (root_of(e.mount_point) == want) {
            out = std::move(e);
            found = true;
        }
    }
    return found;
}

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

bool has_usb_segment(const std::string& path) {
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string_view seg(path.data() + i, end - i);
        if (seg.size() > 3 && seg.substr(0, 3) == "usb" &&
            std::all_of(seg.begin() + 3, seg.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
        i = end + 1;
    }
    return false;
}

std::string real_path(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) {
        return {};
    }
    std::string s(r);
    std::free(r);
    return s;
}

bool block_device_removable(const std::string& sysfs_root, unsigned major, unsigned minor) {
    std::string dev = real_path(sysfs_root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (dev.empty()) {
        return false;
    }
    // Only the part below the sysfs root names buses.
    std::string sys = real_path(sysfs_root);
    std::string below = (!sys.empty() && starts_with(dev, sys.c_str())) ? dev.substr(sys.size()) : dev;
    if (has_usb_segment(below)) {
        return true;
    }
    std::string disk = dev;
    if (::access((dev + "/partition").c_str(), F_OK) == 0) {
        disk = parent_folder(dev);
    }
    std::ifstream in(disk + "/removable");
    char c = 0;
    return in.get(c) && c == '1';
}

std::string udev_label(unsigned major, unsigned minor) {
    std::string label;
    udev* u = ::udev_new();
    if (!u) {
        return label;
    }
    if (udev_device* d = ::udev_device_new_from_devnum(u, 'b', makedev(major, minor))) {
        // ID_FS_LABEL has '_' in place of blanks; the escaped form keeps them.
        if (const char* v = ::udev_device_get_property_value(d, "ID_FS_LABEL_ENC")) {
            label = v;
        }
        ::udev_device_unref(d);
    }
    ::udev_unref(u);
    return label;
}

std::u16string from_wide(const wchar_t* w) {
    std::u16string out;
    for (; w && *w; ++w) {
        append_utf16(out, static_cast<char32_t>(*w));
    }
    return out;
}

// hidapi keeps its message; errno, when set, is the system's number for it.
void set_hid_error(hid_device* dev, int saved_errno) {
    detail::set_error(saved_errno != 0 ? saved_errno : -1, from_wide(::hid_error(dev)));
}

void hid_init_once() {
    static std::once_flag once;  // any thread; the first caller initialises hidapi
    std::call_once(once, [] { ::hid_init(); });
}

class LinuxHidDevice final : public HidDevice {
public:
    explicit LinuxHidDevice(hid_device* dev) : dev_(dev) {}
    ~LinuxHidDevice() override { ::hid_close(dev_); }
    LinuxHidDevice(const LinuxHidDevice&) = delete;
    LinuxHidDevice& operator=(const LinuxHidDevice&) = delete;

    // hidraw writes block until the kernel has sent the report; hidapi offers
    // no time-out for them.
    int write(const std::uint8_t* data, std::size_t len, int /*timeout_ms*/) override {
        if (!data || len == 0 || len > INT_MAX) {
            set_errno_error(EINVAL);
            return -1;
        }
        errno = 0;
        int n = ::hid_write(dev_, data, len);
        if (n < 0) {
            set_hid_error(dev_, errno);
            return -1;
        }
        return n;
    }

    // The device's reports are unnumbered, so hidraw hands over the payload
    // alone; the report id 0 is put back in front of it.
    int read(std::uint8_t* data, std::size_t len, int timeout_ms) override {
        if (!data || len < 2 || len > INT_MAX) {
            set_errno_error(EINVAL);
            return -1;
        }
        errno = 0;
        int n = ::hid_read_timeout(dev_, data + 1, len - 1, timeout_ms);
        if (n < 0) {
            set_hid_error(dev_, errno);
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        data[0] = 0;
        return n + 1;
    }

private:
    hid_device* dev_;
};

}  // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Options{}) {}

LinuxPlatform::LinuxPlatform(Options options) : options_(std::move(options)) {
    if (!is_power_of_two(options_.direct_io_align)) {
        options_.direct_io_align = 0;
    }
}

std::vector<std::u16string> LinuxPlatform::drive_roots() {
    std::vector<std::u16string> roots;
    for (const auto& e : detail::read_mountinfo(options_.mountinfo_path)) {
        std::u16string root = from_utf8(root_of(e.mount_point));
        // A folder mounted over again is one drive, listed where it first appeared.
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
            roots.push_back(std::move(root));
        }
    }
    return roots;
}

bool LinuxPlatform::is_removable(const std::u16string& root) {
    detail::MountEntry e;
    if (!find_mount(options_.mountinfo_path, root, e)) {
        return false;
    }
    // Desktop automounters put removable media here.
    if (starts_with(e.mount_point, "/media/") || starts_with(e.mount_point, "/run/media/")) {
        return true;
    }
    // Major 0: no block device behind it (tmpfs, proc, FUSE, overlay).
    return e.major != 0 && block_device_removable(options_.sysfs_root, e.major, e.minor);
}

std::u16string LinuxPlatform::volume_label(const std::u16string& root) {
    detail::MountEntry e;
    if (!find_mount(options_.mountinfo_path, root, e) || e.major == 0) {
        return {};
    }
    std::string encoded = options_.label_of ? options_.label_of(e.major, e.minor) : udev_label(e.major, e.minor);
    if (encoded.empty()) {
        encoded = detail::by_label_name(options_.by_label_root, e.major, e.minor);
    }
    // A label is shown, never handed back to the system: bytes that are not
    // UTF-8 (an old FAT label in its code page) show as U+FFFD.
    return from_utf8(detail::decode_label_escapes(encoded), Strays::Replace);
}

int LinuxPlatform::write_device_file(const std::u16string& path, const void* data, std::uint32_t size) {
    std::string p;
    if (!system_path(path, p)) {
        return -1;
    }
    // The count must fit the result; a cut-down command file is no command.
    if (!detail::write_buffer_ok(data, size)) {
        return -1;
    }
    Fd fd(open_regular(p, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (fd.get() < 0) {
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t written = 0;
    int write_error = 0;
    while (written < size) {
        ssize_t n = ::write(fd.get(), bytes + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            write_error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::uint32_t>(n);
    }

    // The file's data and its entry must be on the device before the caller
    // reads the reply: close alone leaves them in the page cache, and a new
    // file's directory entry is only committed by syncing the folder.
    int sync_error = 0;
    if (fsync_failed(fd.get())) {
        sync_error = errno;
    }
    if (fd.close() != 0 && errno != EINTR && sync_error == 0) {
        sync_error = errno;
    }
    Fd dir(::open(parent_folder(p).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || fsync_failed(dir.get())) {
        if (sync_error == 0) {
            sync_error = errno;
        }
    }

    if (write_error != 0) {
        set_errno_error(write_error);
    } else if (sync_error != 0) {
        set_errno_error(sync_error);
    }
    if (sync_error != 0) {
        return -1;  // nothing is known to have reached the device
    }
    return static_cast<int>(written);
}

int LinuxPlatform::read_device_file(const std::u16string& path, void* dst, std::uint32_t count, std::uint32_t offset) {
    std::string p;
    if (!system_path(path, p)) {
        return -1;
    }
    if (!detail::read_buffer_ok(dst, count)) {
        return -1;
    }
    count = std::min<std::uint32_t>(count, INT_MAX);
    auto* out = static_cast<unsigned char*>(dst);

    // Only regular files: a FIFO in the drive's root must not hold the scan.
    if (options_.direct_io) {
        Fd fd(open_regular(p, O_RDONLY | O_DIRECT));
        if (fd.get() < 0 && errno != EINVAL) {
            return -1;
        }
        if (fd.get() >= 0) {
            std::uint32_t align = options_.direct_io_align ? options_.direct_io_align : direct_io_alignment(fd.get());
            long long got = read_direct(fd.get(), out, count, offset, align);
            if (got >= 0) {
                return static_cast<int>(got);
            }
            if (got != kDirectRefused) {
                set_errno_error(errno);
                return -1;
            }
            // Opened but refused at this alignment (vfat and others may):
            // read buffered as where the open itself is refused.
        }
    }

    Fd fd(open_regular(p, O_RDONLY));
    if (fd.get() < 0) {
        return -1;
    }
    return read_buffered_uncached(fd.get(), out, count, offset);
}

int LinuxPlatform::read_buffered_uncached(int fd, void* dst, std::uint32_t count, std::uint32_t offset) {
    // Drops the file's clean cached pages, so the read below goes to the device.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    long long got = pread_full(fd, static_cast<unsigned char*>(dst), count, offset, 1);
    if (got < 0) {
        set_errno_error(errno);
        return -1;
    }
    return static_cast<int>(got);
}

std::vector<HidInfo> LinuxPlatform::hid_enumerate() {
    hid_init_once();
    std::vector<HidInfo> out;
    hid_device_info* list = ::hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        HidInfo info;
        info.path = d->path ? d->path : "";
        info.vendor_id = d->vendor_id;
        info.product_id = d->product_id;
        info.usage_page = d->usage_page;
        info.usage = d->usage;
        out.push_back(std::move(info));
    }
    ::hid_free_enumeration(list);
    return out;
}

// hidapi 0.13's hidraw open frees an uninitialised pointer when the node it
// opened is not a hidraw device (a regular file, /dev/null), so only hidraw
// character devices are handed to it.
static bool is_hidraw_node(const std::string& sysfs_root, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        errno = ENODEV;
        return false;
    }
    std::string subsystem = real_path(sysfs_root + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                      std::to_string(minor(st.st_rdev)) + "/subsystem");
    if (subsystem.size() < 7 || subsystem.compare(subsystem.size() - 7, 7, "/hidraw") != 0) {
        errno = ENODEV;
        return false;
    }
    return true;
}

std::unique_ptr<HidDevice> LinuxPlatform::hid_open_path(const std::string& path) {
    hid_init_once();
    if (!is_hidraw_node(options_.sysfs_root, path)) {
        int err = errno;
        detail::set_error(err,
                          u"Failed to open a device with path '" + from_utf8(path) + u"': " + detail::errno_text(err));
        return nullptr;
    }
    errno = 0;
    hid_device* dev = ::hid_open_path(path.c_str());
    if (!dev) {
        set_hid_error(nullptr, errno);
        return nullptr;
    }
    return std::make_unique<LinuxHidDevice>(dev);
}

LastError LinuxPlatform::last_error() { return detail::thread_last_error(); }

}  // namespace platform
