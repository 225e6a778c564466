// Temporary folders and file helpers shared by the platform tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "tests/support/test_image.h"

namespace platform_test {

namespace fs = std::filesystem;

class TempDir {
public:
    explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
        std::string tmpl = (base / "ruriva-platform-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string str(const std::string& name = "") const {
        return name.empty() ? path_.string() : (path_ / name).string();
    }
    std::u16string u16(const std::string& name = "") const { return platform::from_utf8(str(name)); }

private:
    fs::path path_;
};

// A folder for O_DIRECT reads: the temporary folder when its filesystem takes
// O_DIRECT, else the working folder (in the build tree), so the direct path is
// exercised where /tmp is a tmpfs that refuses it (kernels before 6.6).
inline fs::path direct_io_base() {
    TempDir probe;
    const std::string file = probe.str("probe");
    std::ofstream(file) << "x";
    int fd = ::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return fs::temp_directory_path();
    }
    return fs::current_path();
}

// Runs f with writes limited to limit bytes per file, as a full disk would,
// in a process set up as the program sets itself up at its start: a write
// past the limit fails with EFBIG instead of raising SIGXFSZ. The limit and
// the signal's disposition are restored afterwards. Whether the program's own
// start-up does that is shown by the job test that runs in a child process
// with the signal at its default.
template <typename F>
void with_file_size_limit(rlim_t limit, F f) {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction old_action {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &old_action), 0);
    struct rlimit small = old;
    small.rlim_cur = limit;
    platform::set_up_process();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    f();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names in folder, so a test can see that nothing was left behind.
inline std::vector<std::string> list_folder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A path of exactly units UTF-16 code units inside dir, made of folders of
// filler so that no single name passes the system's 255-byte limit.
inline std::u16string path_of_length(const TempDir& dir, std::size_t units, char16_t filler = u'a') {
    std::u16string p = dir.u16();
    while (p.size() + 1 + 100 + 1 < units) {
        p += u'/';
        p.append(100, filler);
        fs::create_directory(platform::to_utf8(p));
    }
    p += u'/';
    if (p.size() < units) {
        p.append(units - p.size(), filler);
    }
    return p;
}

// Runs check() in a child process after prepare(), which changes only the
// child (its user, its limits, its mounts). Each gives the names of what went
// wrong; the child's pipe reports them.
template <typename P, typename F>
inline std::string in_child(P prepare, F check) {
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(60);  // a stuck child ends itself
        std::string failed = prepare();
        if (failed.empty()) {
            failed = check();
        }
        ssize_t n = ::write(out[1], failed.data(), failed.size());
        ::_exit(n == static_cast<ssize_t>(failed.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string failed;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        failed.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failed += " (the child did not end normally)";
    }
    return failed;
}

// An extended attribute's value, or "none" where the file has none of that name.
inline std::string attribute_of(const std::string& path, const char* name) {
    char buf[1024];
    const ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    if (n < 0) {
        return errno == ENODATA ? "none" : std::string("error: ") + std::strerror(errno);
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

// No id: that of the entries for the owner, the owning group, the mask and others.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// An ACL in the kernel's own form, as the attributes system.posix_acl_access
// and system.posix_acl_default hold it: tag, permissions and id of each entry,
// in the order the kernel keeps them.
inline std::string acl_of(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string value;
    auto put = [&](std::uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            value.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
        }
    };
    put(POSIX_ACL_XATTR_VERSION, 4);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return value;
}

// user::rw- user:nobody:rw- group::r-- mask::rw- other::---: a named user
// may write, and the mask, which st_mode shows as the group's bits, is wider
// than the owning group's own entry.
inline std::string named_user_acl() {
    return acl_of({{ACL_USER_OBJ, 6, kNoId},
                   {ACL_USER, 6, 65534},
                   {ACL_GROUP_OBJ, 4, kNoId},
                   {ACL_MASK, 6, kNoId},
                   {ACL_OTHER, 0, kNoId}});
}

}  // namespace platform_test
