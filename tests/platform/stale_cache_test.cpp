// A file's contents changed on the block device behind the page cache, as the
// device changes its reply file behind the system's back. An ext4 image is
// mounted through a loop device and its data blocks are rewritten in the image
// file: a plain read then still gives the cached bytes, and read_device_file
// must give the new ones on both of its paths. Needs root and loop devices;
// skipped where they are missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "test_util.h"

namespace {

using namespace platform_test;
using platform::LinuxPlatform;

constexpr std::size_t kReplySize = 8192;

class StaleCache : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/loop-control", F_OK) != 0) {
            GTEST_SKIP() << "needs root and /dev/loop-control";
        }
        image_ = dir_.str("drive.img");
        mnt_ = dir_.str("mnt");
        fs::create_directory(mnt_);
        {
            int fd = ::open(image_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
            ::close(fd);
        }
        std::string mkfs = "mkfs.ext4 -q -F -b 4096 -O ^has_journal '" + image_ + "' >/dev/null 2>&1";
        if (std::system(mkfs.c_str()) != 0) {
            GTEST_SKIP() << "mkfs.ext4 not available";
        }
        image_fd_ = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(image_fd_, 0);
        if (!attach_loop()) {
            GTEST_SKIP() << "no free loop device: " << std::strerror(errno);
        }
        if (::mount(loop_path_.c_str(), mnt_.c_str(), "ext4", 0, "") != 0) {
            GTEST_SKIP() << "cannot mount: " << std::strerror(errno);
        }
        mounted_ = true;
    }

    void TearDown() override {
        if (mounted_) {
            ::umount2(mnt_.c_str(), 0);
        }
        if (loop_fd_ >= 0) {
            ::ioctl(loop_fd_, LOOP_CLR_FD, 0);
            ::close(loop_fd_);
        }
        if (image_fd_ >= 0) {
            ::close(image_fd_);
        }
    }

    bool attach_loop() {
        int ctl = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (ctl < 0) {
            return false;
        }
        for (int attempt = 0; attempt < 8 && loop_fd_ < 0; ++attempt) {
            int n = ::ioctl(ctl, LOOP_CTL_GET_FREE);
            if (n < 0) {
                break;
            }
            loop_path_ = "/dev/loop" + std::to_string(n);
            int fd = ::open(loop_path_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            if (::ioctl(fd, LOOP_SET_FD, image_fd_) == 0) {
                loop_fd_ = fd;
            } else {
                ::close(fd);  // taken by someone else in between: ask again
            }
        }
        ::close(ctl);
        return loop_fd_ >= 0;
    }

    // Where the file's data starts in the image.
    off_t physical_offset(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        alignas(fiemap) unsigned char mem[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
        auto* fm = reinterpret_cast<fiemap*>(mem);
        fm->fm_start = 0;
        fm->fm_length = kReplySize;
        fm->fm_flags = FIEMAP_FLAG_SYNC;
        fm->fm_extent_count = 1;
        int rc = ::ioctl(fd, FS_IOC_FIEMAP, fm);
        ::close(fd);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(fm->fm_mapped_extents, 1u);
        EXPECT_GE(fm->fm_extents[0].fe_length, kReplySize) << "reply not in one extent";
        return static_cast<off_t>(fm->fm_extents[0].fe_physical);
    }

    void change_behind_cache(off_t at, const std::vector<std::uint8_t>& data) {
        ASSERT_EQ(::pwrite(image_fd_, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    }

    // What an ordinary buffered read of the file gives.
    std::vector<std::uint8_t> cached_read(const std::string& path) {
        std::vector<std::uint8_t> out(kReplySize);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
        ::close(fd);
        return out;
    }

    TempDir dir_;
    std::string image_, mnt_, loop_path_;
    int image_fd_ = -1;
    int loop_fd_ = -1;
    bool mounted_ = false;
};

TEST_F(StaleCache, ReadDeviceFileSeesChangesThePageCacheMissed) {
    const std::string reply = mnt_ + "/Q-DRIVER.DMP";
    write_file(reply, test_image(kReplySize, 1));
    {
        int fd = ::open(reply.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    const off_t at = physical_offset(reply);
    LinuxPlatform direct;
    LinuxPlatform::Options no_direct;
    no_direct.direct_io = false;
    LinuxPlatform uncached(no_direct);

    struct Step {
        const char* name;
        LinuxPlatform* plat;
        std::uint32_t offset;
        std::uint32_t count;
    } steps[] = {
        {"direct, aligned", &direct, 0, 4096},
        {"direct, unaligned", &direct, 1001, 333},
        {"uncached buffered, aligned", &uncached, 0, 4096},
        {"uncached buffered, unaligned", &uncached, 4097, 100},
    };
    unsigned seed = 2;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const auto fresh = test_image(kReplySize, seed++);
        change_behind_cache(at, fresh);
        // The cache still holds the earlier bytes; without that nothing is shown.
        ASSERT_NE(cached_read(reply), fresh);

        std::vector<std::uint8_t> got(s.count + 1);
        ASSERT_EQ(s.plat->read_device_file(platform::from_utf8(reply), got.data() + 1, s.count, s.offset),
                  static_cast<int>(s.count));
        EXPECT_EQ(0, std::memcmp(got.data() + 1, fresh.data() + s.offset, s.count));
    }
}

}  // namespace
