// Device files on real files in a temporary folder: the unbuffered read at an
// offset (through O_DIRECT and through the path used where O_DIRECT is
// refused) and the create-or-replace write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "fifo.h"
#include "platform/linux/linux_platform.h"
#include "test_util.h"
#include "tests/support/wait.h"

namespace {

using namespace platform_test;
using platform::LinuxPlatform;

struct ReadMode {
    const char* name;
    bool direct_io;
    std::uint32_t align;  // 0: the filesystem's own
};

const ReadMode kReadModes[] = {
    {"direct", true, 0},
    {"direct_4096", true, 4096},
    {"uncached_buffered", false, 0},
};

LinuxPlatform::Options options_for(const ReadMode& m) {
    LinuxPlatform::Options o;
    o.direct_io = m.direct_io;
    o.direct_io_align = m.align;
    return o;
}

class DeviceFileRead : public ::testing::TestWithParam<ReadMode> {
protected:
    TempDir dir{direct_io_base()};
    LinuxPlatform plat{options_for(GetParam())};
};

struct ReadCase {
    std::uint32_t offset;
    std::uint32_t count;
    std::size_t buffer_shift;  // how far the destination sits from an aligned address
    int expected;
};

// Reads a file of 10000 bytes; each case checks the bytes delivered and that
// nothing outside the destination's count was touched.
TEST_P(DeviceFileRead, UnalignedOffsetsCountsAndBuffers) {
    constexpr std::size_t kSize = 10000;
    const auto content = test_image(kSize, 1);
    write_file(dir.str("DUMP.ROM"), content);

    const ReadCase cases[] = {
        {0, 10000, 0, 10000},                   // whole file, count not a block multiple
        {0, 4096, 0, 4096},                     // fully aligned
        {8192, 1024, 0, 1024},                  // aligned inside the file
        {0, 1024, 1, 1024},                     // aligned offset and count, odd buffer
        {1, 100, 1, 100},      {511, 2, 3, 2},  // straddles a 512-byte boundary
        {4095, 2, 0, 2},                        // straddles a 4096-byte boundary
        {100, 8000, 7, 8000},                   // several blocks, unaligned at both ends
        {9000, 2000, 1, 1000},                  // across the end of the file: short
        {8192, 4096, 0, 1808},                  // aligned, across the end
        {9999, 1, 0, 1},                        // the last byte
        {10000, 10, 0, 0},                      // at the end
        {20000, 10, 5, 0},                      // past the end
        {5, 0, 0, 0},                           // nothing asked
    };
    constexpr std::size_t kGuard = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " count " + std::to_string(c.count) + " shift " +
                     std::to_string(c.buffer_shift));
        alignas(4096) static std::uint8_t buf[4096 * 4 + kGuard * 2];
        std::memset(buf, 0xEE, sizeof buf);
        std::uint8_t* dst = buf + 4096 + c.buffer_shift;
        ASSERT_LE(dst + c.count + kGuard, buf + sizeof buf);

        int got = plat.read_device_file(dir.u16("DUMP.ROM"), dst, c.count, c.offset);
        ASSERT_EQ(got, c.expected);
        EXPECT_EQ(0, std::memcmp(dst, content.data() + std::min<std::size_t>(c.offset, kSize), got));
        for (std::uint8_t* p = buf; p < dst; ++p) {
            ASSERT_EQ(*p, 0xEE) << "written before the destination";
        }
        // The system may fill the rest of the count when it reads whole
        // blocks into the destination; nothing past the count is touched.
        for (std::uint8_t* p = dst + c.count; p < buf + sizeof buf; ++p) {
            ASSERT_EQ(*p, 0xEE) << "written past the count, at " << (p - dst);
        }
    }
}

// Larger than one bounce buffer, so an unaligned read takes several pieces.
TEST_P(DeviceFileRead, LargeUnalignedReadInPieces) {
    const auto content = test_image(3 * 1024 * 1024 + 123, 7);
    write_file(dir.str("DUMP.ROM"), content);
    const std::uint32_t offset = 4097;
    const std::uint32_t count = 2 * 1024 * 1024 + 1000;
    std::vector<std::uint8_t> out(count + 1);
    int got = plat.read_device_file(dir.u16("DUMP.ROM"), out.data() + 1, count, offset);
    ASSERT_EQ(got, static_cast<int>(count));
    EXPECT_EQ(0, std::memcmp(out.data() + 1, content.data() + offset, count));

    // The same across the end of the file.
    const std::uint32_t tail_offset = static_cast<std::uint32_t>(content.size()) - 1500000;
    got = plat.read_device_file(dir.u16("DUMP.ROM"), out.data() + 1, count, tail_offset);
    ASSERT_EQ(got, 1500000);
    EXPECT_EQ(0, std::memcmp(out.data() + 1, content.data() + tail_offset, 1500000));
}

// Every read sees what the file holds now, including bytes still dirty in the
// page cache and changes made between two reads.
TEST_P(DeviceFileRead, SeesEachNewContent) {
    for (unsigned round = 0; round < 3; ++round) {
        const auto content = test_image(9000, round + 10);
        ASSERT_EQ(plat.write_device_file(dir.u16("Q-DRIVER.DMP"), content.data(), 9000), 9000);
        std::uint8_t got[1024];
        ASSERT_EQ(plat.read_device_file(dir.u16("Q-DRIVER.DMP"), got, sizeof got, 8192), 808);
        EXPECT_EQ(0, std::memcmp(got, content.data() + 8192, 808)) << "round " << round;
    }
}

TEST_P(DeviceFileRead, FailuresGiveMinusOneAndTheError) {
    write_file(dir.str("file"), test_image(10, 1));
    std::uint8_t buf[16];
    struct Case {
        const char* name;
        std::u16string path;
        int expected_errno;
    } cases[] = {
        {"missing", dir.u16("Q-DRIVER.DMP"), ENOENT},
        {"folder", dir.u16(), EISDIR},
        {"under a file", dir.u16("file/Q-DRIVER.DMP"), ENOTDIR},
        {"empty", u"", ENOENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat.read_device_file(c.path, buf, sizeof buf, 0), -1) << c.name;
        EXPECT_EQ(plat.last_error().code, c.expected_errno) << c.name;
        EXPECT_FALSE(plat.last_error().text.empty()) << c.name;
    }
    EXPECT_EQ(plat.read_device_file(dir.u16("file"), nullptr, 4, 0), -1);
}

// Only regular files are device files: a FIFO or a device node where the reply
// file belongs is refused at once, never waited on nor read as data.
TEST_P(DeviceFileRead, NonRegularFilesAreRefusedWithoutBlocking) {
    ASSERT_TRUE(fifo_test::make_fifo(dir.str("Q-DRIVER.DMP")));
    for (const std::string& path : {dir.str("Q-DRIVER.DMP"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        std::vector<std::uint8_t> buf(1024, 0xEE);
        int got = 0;
        EXPECT_TRUE(fifo_test::returns_without_blocking(
            [&] { got = plat.read_device_file(platform::from_utf8(path), buf.data(), 1024, 0); },
            {dir.str("Q-DRIVER.DMP")}));
        EXPECT_EQ(got, -1);
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

// A filesystem may open a file for O_DIRECT and then refuse a read for its
// alignment (EINVAL); the read then goes the buffered uncached way. Claiming
// no alignment is needed makes ext4 refuse this unaligned read.
TEST(DeviceFileReadRefused, AlignmentRefusedAfterOpenFallsBackToUncachedRead) {
    TempDir dir{direct_io_base()};
    const auto content = test_image(5000, 1);
    write_file(dir.str("DUMP.ROM"), content);
    LinuxPlatform::Options o;
    o.direct_io_align = 1;
    LinuxPlatform plat(o);
    std::vector<std::uint8_t> buf(200);
    ASSERT_EQ(plat.read_device_file(dir.u16("DUMP.ROM"), buf.data() + 1, 100, 4001), 100);
    EXPECT_EQ(0, std::memcmp(buf.data() + 1, content.data() + 4001, 100));
}

INSTANTIATE_TEST_SUITE_P(Modes, DeviceFileRead, ::testing::ValuesIn(kReadModes),
                         [](const auto& info) { return std::string(info.param.name); });

class DeviceFileWrite : public ::testing::Test {
protected:
    TempDir dir;
    LinuxPlatform plat;
};

TEST_F(DeviceFileWrite, CreatesAndReplacesWithExactlyTheBytesGiven) {
    const auto big = test_image(1536, 1);
    ASSERT_EQ(plat.write_device_file(dir.u16("CMD0.CMD"), big.data(), 1536), 1536);
    EXPECT_EQ(read_file(dir.str("CMD0.CMD")), big);

    // A shorter command replaces the file; nothing of the old one remains.
    const auto small = test_image(512, 2);
    ASSERT_EQ(plat.write_device_file(dir.u16("CMD0.CMD"), small.data(), 512), 512);
    EXPECT_EQ(read_file(dir.str("CMD0.CMD")), small);

    ASSERT_EQ(plat.write_device_file(dir.u16("CMD0.CMD"), small.data(), 0), 0);
    EXPECT_TRUE(fs::exists(dir.str("CMD0.CMD")));
    EXPECT_EQ(fs::file_size(dir.str("CMD0.CMD")), 0u);
}

TEST_F(DeviceFileWrite, FileThatCannotBeCreatedGivesMinusOne) {
    write_file(dir.str("file"), test_image(4, 1));
    const std::uint8_t data[512] = {0x5A};
    struct Case {
        const char* name;
        std::u16string path;
        int expected_errno;
    } cases[] = {
        {"missing folder", dir.u16("gone/CMD0.CMD"), ENOENT},
        {"under a regular file", dir.u16("file/CMD0.CMD"), ENOTDIR},
        {"a folder", dir.u16(), EISDIR},
        {"read-only filesystem", u"/proc/ruriva-CMD0.CMD", ENOENT},
        {"embedded NUL", dir.u16("CMD0.CMD") + u'\0' + u"x", ENOENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat.write_device_file(c.path, data, sizeof data), -1) << c.name;
        EXPECT_EQ(plat.last_error().code, c.expected_errno) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir.str("CMD0.CMD"))) << "the NUL must not cut the name short";
    EXPECT_EQ(plat.write_device_file(dir.u16("CMD1.CMD"), nullptr, 512), -1);
}

TEST_F(DeviceFileWrite, NonRegularFilesAreRefusedWithoutBlocking) {
    ASSERT_TRUE(fifo_test::make_fifo(dir.str("CMD0.CMD")));
    const std::uint8_t data[512] = {0x5A};
    for (const std::string& path : {dir.str("CMD0.CMD"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        int got = 0;
        EXPECT_TRUE(fifo_test::returns_without_blocking(
            [&] { got = plat.write_device_file(platform::from_utf8(path), data, sizeof data); },
            {dir.str("CMD0.CMD")}));
        EXPECT_EQ(got, -1);
    }
    EXPECT_TRUE(fs::is_fifo(dir.str("CMD0.CMD")));
}

TEST_F(DeviceFileWrite, CountThatDoesNotFitTheResultIsRefusedBeforeCreating) {
    const std::uint8_t data[1] = {0};
    // The size is checked first; the small buffer is never read.
    EXPECT_EQ(plat.write_device_file(dir.u16("CMD0.CMD"), data, 0x80000000u), -1);
    EXPECT_EQ(plat.last_error().code, EINVAL);
    EXPECT_FALSE(fs::exists(dir.str("CMD0.CMD")));
}

// A write that the system cuts short (here by a file-size limit, which binds
// root as well) returns the bytes that were written, with the error kept.
TEST_F(DeviceFileWrite, ShortWriteReturnsTheCountWritten) {
    const auto data = test_image(3000, 1);
    int got = 0;
    platform::LastError err;
    with_file_size_limit(1024, [&] {
        got = plat.write_device_file(dir.u16("CMD0.CMD"), data.data(), 3000);
        err = plat.last_error();
    });

    EXPECT_EQ(got, 1024);
    EXPECT_EQ(err.code, EFBIG);
    EXPECT_EQ(read_file(dir.str("CMD0.CMD")), std::vector<std::uint8_t>(data.begin(), data.begin() + 1024));
}

// 259 UTF-16 code units pass; 260 are refused as a file that cannot be
// opened, and never reach the system shortened to the name of another file.
TEST(DevicePathLimit, LongerThan259UnitsIsRefused) {
    TempDir dir;
    LinuxPlatform plat;
    const std::uint8_t data[512] = {1, 2, 3};
    for (char16_t filler : {u'a', u'\u00e9' /* two bytes in UTF-8: units count, not bytes */}) {
        const std::u16string at_limit = path_of_length(dir, platform::kMaxPath, filler);
        ASSERT_EQ(at_limit.size(), 259u);
        EXPECT_EQ(plat.write_device_file(at_limit, data, sizeof data), 512);
        std::uint8_t got[512] = {};
        EXPECT_EQ(plat.read_device_file(at_limit, got, sizeof got, 0), 512);
        EXPECT_EQ(0, std::memcmp(got, data, sizeof data));

        const std::u16string over = at_limit + filler;
        EXPECT_EQ(plat.write_device_file(over, data, sizeof data), -1);
        EXPECT_EQ(plat.last_error().code, ENAMETOOLONG);
        EXPECT_FALSE(fs::exists(platform::to_utf8(over)));
        // Even an existing file is not read through a path over the limit.
        write_file(platform::to_utf8(over), test_image(512, 1));
        EXPECT_EQ(plat.read_device_file(over, got, sizeof got, 0), -1);
        EXPECT_EQ(plat.last_error().code, ENAMETOOLONG);
    }
}

TEST(DeviceLastError, IsKeptPerThread) {
    TempDir dir;
    LinuxPlatform plat;
    std::uint8_t buf[8];
    ASSERT_EQ(plat.read_device_file(dir.u16("missing"), buf, sizeof buf, 0), -1);
    ASSERT_EQ(plat.last_error().code, ENOENT);

    long other_code = 0;
    {
        Watchdog guard("the other thread's calls");
        std::thread([&] {
            plat.read_device_file(dir.u16("file/x"), buf, sizeof buf, 0);  // folder missing too: ENOENT
            plat.write_device_file(path_of_length(dir, 300), buf, sizeof buf);
            other_code = plat.last_error().code;
        }).join();
    }

    EXPECT_EQ(other_code, ENAMETOOLONG);
    EXPECT_EQ(plat.last_error().code, ENOENT);
    EXPECT_EQ(plat.last_error().text, platform::from_utf8(std::strerror(ENOENT)));
}

}  // namespace
