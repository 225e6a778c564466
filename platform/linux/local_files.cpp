// The user's own image files: plain buffered reads, and replacement through
// a temporary beside the file that is renamed over it once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/linux/files.h"
#include "platform/linux/sys_error.h"
#include "platform/platform.h"

namespace platform {

namespace {

using detail::open_regular;
using detail::set_errno_error;
using detail::system_path;

// A local path as the system gets it: within the length limit, and without
// U+FFFD, which the file dialog puts in place of bytes of a name it could not
// decode; that name would reach some other file, or none.
bool local_path(const std::u16string& path, std::string& out) {
    if (!system_path(path, out)) {
        return false;
    }
    if (path.find(u'\uFFFD') != std::u16string::npos) {
        set_errno_error(EILSEQ);
        return false;
    }
    return true;
}

}  // namespace

int local_read_at(const std::u16string& path, void* buffer, std::uint32_t count, std::uint32_t offset) {
    std::string p;
    if (!local_path(path, p)) {
        return -1;
    }
    if (!detail::read_buffer_ok(buffer, count)) {
        return -1;
    }
    int fd = open_regular(p, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    count = std::min<std::uint32_t>(count, INT_MAX);
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    int err = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    ::close(fd);
    if (err != 0) {
        set_errno_error(err);
        if (done == 0) {
            return -1;  // a failed read is not an empty file
        }
    }
    return static_cast<int>(done);
}

bool local_is_regular(const std::u16string& path) {
    std::string p;
    if (!local_path(path, p)) {
        return false;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        set_errno_error(errno);
        return false;
    }
    return S_ISREG(st.st_mode);
}

long long local_size(const std::u16string& path) {
    std::string p;
    if (!local_path(path, p)) {
        return -1;
    }
    int fd = open_regular(p, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (rc != 0) {
        set_errno_error(err);
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool local_can_replace(const std::u16string& path) {
    std::string target;
    if (!local_path(path, target)) {
        return false;
    }
    if (files::check_replace(target) != 0) {
        set_errno_error(errno);
        return false;
    }
    return true;
}

int local_replace(const std::u16string& path, const void* data, std::uint32_t count) {
    std::string target;
    if (!local_path(path, target)) {
        return -1;
    }
    if (!detail::write_buffer_ok(data, count)) {
        return -1;
    }
    if (files::replace_file(target, data, count) != 0) {
        set_errno_error(errno);
        return -1;
    }
    return static_cast<int>(count);
}

}  // namespace platform
