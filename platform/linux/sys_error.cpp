#include "platform/linux/sys_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform::detail {

namespace {
thread_local LastError t_last_error;

int not_regular_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

int fail_with(int code) {
    set_errno_error(code);
    errno = code;
    return -1;
}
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
    if (path.empty() || path.find(u'\0') != std::u16string::npos) {
        set_errno_error(ENOENT);
        return false;
    }
    out = to_utf8(path);
    return true;
}

int open_regular(const std::string& path, int flags, mode_t mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return fail_with(not_regular_error(st.st_mode));
        }
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return fail_with(errno);
    }
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        return fail_with(errno);
    }
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = not_regular_error(st.st_mode);
    }
    if (err != 0) {
        ::close(fd);
        return fail_with(err);
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) {
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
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
