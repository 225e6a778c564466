// The user's own image files: plain buffered I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <string>

#include "platform/linux/sys_error.h"
#include "platform/platform.h"

namespace platform {

namespace {

using detail::open_regular;
using detail::set_errno_error;
using detail::system_path;

std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside the target that no other writer picks: pid, a counter and a
// random word. Kept short so a long target name cannot make it too long.
std::string temp_name_in(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::string name = ".ruriva-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                       std::to_string(rng() & 0xFFFFFF) + ".tmp";
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool write_all(int fd, const unsigned char* data, std::uint32_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

}  // namespace

int local_read_at(const std::u16string& path, void* buffer, std::uint32_t count, std::uint32_t offset) {
    std::string p;
    if (!system_path(path, p)) {
        return -1;
    }
    if (!buffer && count != 0) {
        set_errno_error(EINVAL);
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
    if (!system_path(path, p)) {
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
    if (!system_path(path, p)) {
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

int local_replace(const std::u16string& path, const void* data, std::uint32_t count) {
    std::string target;
    if (!system_path(path, target)) {
        return -1;
    }
    if (count > static_cast<std::uint32_t>(INT_MAX) || (!data && count != 0)) {
        set_errno_error(EINVAL);
        return -1;
    }
    const std::string folder = folder_of(target);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = temp_name_in(folder);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        set_errno_error(errno);
        return -1;
    }

    // The replacement keeps the permissions of the file it replaces.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    }

    bool ok = write_all(fd, static_cast<const unsigned char*>(data), count) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        set_errno_error(err);
        return -1;
    }
    // Makes the rename itself durable; the new file is already in place.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return static_cast<int>(count);
}

}  // namespace platform
