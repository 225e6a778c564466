/*
 * Keeps each thread's last failure as a code with the system's text, and checks paths and buffers
 * before a system call, recording ENAMETOOLONG, ENOENT or EINVAL when a check fails.
 */
#include "platform/linux/sys_error.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/linux/files.h"

namespace platform::detail {

namespace {
// thread_local, so a failure on one thread never overwrites what another thread reads back.
thread_local LastError t_last_error;
}  // namespace

std::u16string errno_text(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which need not be in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return from_utf8(text ? text : "");
}

void set_errno_error(int code) { set_error(code, errno_text(code)); }

void set_error(long code, std::u16string text) {
    t_last_error.code = code;
    t_last_error.text = std::move(text);
}

LastError thread_last_error() { return t_last_error; }

bool system_path(const std::u16string& path, std::string& out) {
    if (path.size() > kMaxPath) {
        set_errno_error(ENAMETOOLONG);
        return false;
    }
    // An embedded NUL would end the C string early and send the call to a shorter, different path.
    if (path.empty() || path.find(u'\0') != std::u16string::npos) {
        set_errno_error(ENOENT);
        return false;
    }
    out = to_utf8(path);
    return true;
}

int open_regular(const std::string& path, int flags, mode_t mode) {
    const int fd = files::open_regular(path, flags, mode);
    if (fd < 0) {
        // set_errno_error calls strerror_r and builds a string, which can change errno, so the
        // value is saved and put back for the caller.
        const int err = errno;
        set_errno_error(err);
        errno = err;
    }
    return fd;
}

bool read_buffer_ok(const void* destination, std::uint32_t count) {
    if (destination != nullptr || count == 0) {
        return true;
    }
    set_errno_error(EINVAL);
    return false;
}

bool write_buffer_ok(const void* source, std::uint32_t count) {
    if (count <= static_cast<std::uint32_t>(INT_MAX) && (source != nullptr || count == 0)) {
        return true;
    }
    set_errno_error(EINVAL);
    return false;
}

}  // namespace platform::detail
