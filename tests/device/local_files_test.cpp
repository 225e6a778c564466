/*
 * Tests the local-file helpers: crc32_of against fixed checksums, and reading, sizing, saving and
 * save-checking files in a temporary folder made for each test and removed after it. Paths are
 * passed as UTF-16 built from UTF-8 by the fixture's path helper. A FIFO in the folder checks that
 * files which are not regular are refused without blocking.
 */
#include "device/local_files.h"
#include "platform/platform.h"

#include "tests/platform/fifo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(Crc32, KnownValues) {
    struct Case {
        std::size_t size;
        std::uint8_t fill;
        std::uint32_t crc;
    } cases[] = {
        {8192, 0x00, 0xD8F49994},
        {8192, 0xFF, 0xB4293435},
        {1024, 0xFF, 0xB83AFFF4},
        {1024, 0x00, 0xEFB5AF2E},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(c.size, c.fill);
        EXPECT_EQ(crc32_of(data.data(), static_cast<std::uint32_t>(c.size)), c.crc) << c.size << " x " << int(c.fill);
    }
    // "123456789" gives the standard CRC-32 check value; a length of 0 gives 0.
    EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_of("123456789", 0), 0u);
}

class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so tmpl names the new folder afterwards.
        char tmpl[] = "/tmp/ruriva-local-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::u16string path(const std::string& name) { return platform::from_utf8(dir_ + "/" + name); }
    std::string read_all(const std::string& name) {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string dir_;
};

TEST_F(LocalFiles, ReadsAtOffsets) {
    ASSERT_EQ(save_local_file(path("a.bin"), "0123456789", 10), 10);
    char buf[8] = {};
    EXPECT_EQ(read_file_at(path("a.bin"), buf, 4, 2), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    // From offset 7 only 3 of the 10 bytes remain, so the read returns 3 rather than 8.
    EXPECT_EQ(read_file_at(path("a.bin"), buf, 8, 7), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    // An offset past the end, a null buffer and a missing file each give 0 rather than a negative
    // value.
    EXPECT_EQ(read_file_at(path("a.bin"), buf, 4, 20), 0);
    EXPECT_EQ(read_file_at(path("a.bin"), nullptr, 4, 0), 0);
    EXPECT_EQ(read_file_at(path("missing.bin"), buf, 4, 0), 0);
    EXPECT_EQ(local_file_size(path("a.bin")), 10u);
    EXPECT_EQ(local_file_size(path("missing.bin")), 0u);
}

TEST_F(LocalFiles, OnlyRegularFilesAreImageFiles) {
    ASSERT_EQ(save_local_file(path("a.bin"), "0123", 4), 4);
    const std::string fifo = dir_ + "/pipe.bin";
    ASSERT_TRUE(fifo_test::make_fifo(fifo));
    char buf[4];
    EXPECT_TRUE(local_file_is_regular(path("a.bin")));
    // A pipe, the folder itself (empty name), a character device and a missing file must each
    // count as not regular.
    for (const std::u16string& p : {path("pipe.bin"), path(""), std::u16string(u"/dev/zero"), path("missing.bin")}) {
        SCOPED_TRACE(platform::to_utf8(p));
        bool regular = true;
        // The starting values differ from the expected ones, so the checks show that each call ran
        // and set its variable.
        std::uint32_t size = 1;
        int got = 1;
        // Opening a FIFO for reading can block until a writer appears, so the three calls run
        // under returns_without_blocking, which is given the FIFO's path.
        EXPECT_TRUE(fifo_test::returns_without_blocking(
            [&] {
                regular = local_file_is_regular(p);
                size = local_file_size(p);
                got = read_file_at(p, buf, 4, 0);
            },
            {fifo}));
        EXPECT_FALSE(regular);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(got, 0);
    }
}

TEST_F(LocalFiles, SaveReplacesWholeOrNotAtAll) {
    ASSERT_EQ(save_local_file(path("s.srm"), "old", 3), 3);
    ASSERT_EQ(save_local_file(path("s.srm"), "newer", 5), 5);
    EXPECT_EQ(read_all("s.srm"), "newer");

    // Count 0 empties the file and reads as a failure.
    EXPECT_EQ(save_local_file(path("s.srm"), "", 0), 0);
    // The file still exists but is now empty.
    EXPECT_EQ(local_file_size(path("s.srm")), 0u);

    // A target that cannot be made leaves nothing behind.
    ASSERT_EQ(save_local_file(path("keep.srm"), "keep", 4), 4);
    // keep.srm is a file, so nothing can be made inside it; the save returns 0 and the file keeps
    // its content.
    EXPECT_EQ(save_local_file(path("keep.srm/inside"), "x", 1), 0);
    EXPECT_EQ(read_all("keep.srm"), "keep");

    // A 260-character name exceeds the usual 255-byte file-name limit on Linux filesystems, so the
    // save returns 0.
    std::u16string overlong = path(std::string(260, 'n'));
    EXPECT_EQ(save_local_file(overlong, "x", 1), 0);
}

TEST_F(LocalFiles, CanSaveAsksWithoutWriting) {
    ASSERT_EQ(save_local_file(path("keep.srm"), "keep", 4), 4);
    EXPECT_TRUE(can_save_local_file(path("keep.srm")));
    EXPECT_TRUE(can_save_local_file(path("new.srm")));
    EXPECT_FALSE(can_save_local_file(path("gone/new.srm")));
    EXPECT_FALSE(can_save_local_file(path(std::string(260, 'n'))));
    EXPECT_FALSE(can_save_local_file(path("bad\xef\xbf\xbd.srm")));  // U+FFFD
    EXPECT_EQ(read_all("keep.srm"), "keep");
    // Checking new.srm must not create it: a size of 0 and not being regular show it is still
    // absent.
    EXPECT_EQ(local_file_size(path("new.srm")), 0u);
    EXPECT_FALSE(local_file_is_regular(path("new.srm"))) << "the check made the file";
}

}  // namespace
