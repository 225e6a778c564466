/*
 * Tests how commands reach the device as 512-byte sectors written into command files on its drive,
 * and how replies are read back. Each sector is stamped with 0x5A at byte 0 and a CRC16-XMODEM of
 * its first 510 bytes at bytes 510 and 511, high byte first. Command files take the names CMD0 to
 * CMD3 in turn from command_counter, which advances even when a file is refused or cut short.
 * Replies are read from files on the drive, a short one through one 1024-byte block with zeros
 * past what arrived, a long one straight into the caller's buffer. CommandTest opens the device
 * and resets the log and counter before each test.
 */
#include "link_fixture.h"
#include "tests/emulator/sfc_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Byte 3 holds the sector's 1-based position, so stamped sectors differ and their order shows;
// byte 0 and the CRC are left zero for the sender to fill.
std::vector<std::uint8_t> sector(std::uint8_t cls, std::uint8_t cmd, int count = 1) {
    std::vector<std::uint8_t> s(static_cast<std::size_t>(kSectorSize * count), 0);
    for (int i = 0; i < count; ++i) {
        s[static_cast<std::size_t>(i * kSectorSize + 1)] = cls;
        s[static_cast<std::size_t>(i * kSectorSize + 2)] = cmd;
        s[static_cast<std::size_t>(i * kSectorSize + 3)] = static_cast<std::uint8_t>(i + 1);
    }
    return s;
}

class CommandTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        emu_.add_device_drive();
        ASSERT_TRUE(open_device());
        // Cleared after open_device so the log holds only the test's own events.
        emu_.clear_log();
        // Starting at 0 makes the first file CMD0.CMD.
        command_counter = 0;
    }
};

TEST(Crc16, CheckValueAndKnownSector) {
    const char* text = "123456789";
    // 0x31C3 is the published XMODEM check value for "123456789"; empty input yields the zero
    // initial value.
    EXPECT_EQ(crc16_xmodem(reinterpret_cast<const std::uint8_t*>(text), 9), 0x31C3);
    EXPECT_EQ(crc16_xmodem(nullptr, 0), 0);
}

TEST_F(CommandTest, UpdatePrepareSectorIsStampedWithItsCrc) {
    auto s = sector(0xF0, 0x0A);
    // Clears the position byte so the stamped CRC is the fixed 0xB2E2 checked below.
    s[3] = 0;
    ASSERT_EQ(send_command_sectors(s.data(), kSectorSize), kSectorSize);
    // The sender stamps the caller's buffer in place, which is why the file equals s.
    EXPECT_EQ(s[0], 0x5A);
    EXPECT_EQ(s[510], 0xB2);
    EXPECT_EQ(s[511], 0xE2);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], s);
}

TEST_F(CommandTest, CommandFilesAreUsedInTurnEvenWhenOneIsNotCreated) {
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        auto s = sector(0x0F, 0x01);
        emu_.device().refuse_create = (i == 1);
        int written = send_command(s.data(), kSectorSize);
        EXPECT_EQ(written, i == 1 ? 0 : kSectorSize) << "command " << i;
    }
    for (const auto& e : events_of(emu::Event::CommandFile)) names.push_back(e.name);
    // The refused file has no event, yet CMD1 is skipped; five sends wrap to CMD0 and leave the
    // counter at 5 mod 4 = 1.
    EXPECT_EQ(names, (std::vector<std::string>{"CMD0.CMD", "CMD2.CMD", "CMD3.CMD", "CMD0.CMD"}));
    EXPECT_EQ(command_counter, 1);
}

TEST_F(CommandTest, SeveralSectorsGoOutAsOneFileEachStamped) {
    auto s = sector(0xF0, 0xE4, 3);
    ASSERT_EQ(send_command_sectors(s.data(), 3 * kSectorSize), 3 * kSectorSize);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].size(), 3u * kSectorSize);
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* p = files[0].data() + i * kSectorSize;
        std::uint16_t crc = crc16_xmodem(p, 510);
        EXPECT_EQ(p[0], 0x5A);
        // Sectors keep their order and each gets its own CRC over its own 510 bytes.
        EXPECT_EQ(p[3], i + 1);
        EXPECT_EQ(p[510], crc >> 8);
        EXPECT_EQ(p[511], crc & 0xFF);
    }
}

// The drive runs out of room part way through a command file: the device
// drops the sector that was cut, whose CRC never arrived, and any after it,
// so the command was not sent whatever count the write gave. The next command
// still takes the next name.
class CutCommandFile : public SfcTest {};

TEST_F(CutCommandFile, IsNotSentAndTheNextCommandTakesTheNextName) {
    struct Case {
        const char* name;
        int room;
        int sectors;
        int whole;  // sectors the drive took whole
    } cases[] = {
        {"no room at all", 0, 1, 0},
        {"a sector without its CRC", 510, 1, 0},
        {"a sector without the CRC's low byte", 511, 1, 0},
        {"three sectors cut after the second", 2 * kSectorSize, 3, 2},
        {"three sectors cut inside the third", 2 * kSectorSize + 300, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& cart = insert(emu::SfcMapping::LoRom, 0x8000, 0x2000);
        // Each sector writes its own save RAM byte, so the device's work shows.
        std::vector<CommandSector> file(static_cast<std::size_t>(c.sectors), command_sector(kClassSfc, kSfcBusWrite));
        for (int k = 0; k < c.sectors; ++k) {
            file[static_cast<std::size_t>(k)].put_u24(3, 0x700000u + static_cast<std::uint32_t>(k));
            file[static_cast<std::size_t>(k)].put_u8(7, static_cast<std::uint8_t>(0xA0 + k));
        }
        // Starting at 1 makes the cut file CMD1.CMD and the next one CMD2.CMD.
        command_counter = 1;
        emu_.clear_log();
        emu_.device().drive_room = c.room;
        // Zero whatever part reached the drive, since a cut sector lacks its CRC.
        EXPECT_EQ(send_command_sectors(file[0].bytes(), c.sectors * kSectorSize), 0);
        EXPECT_EQ(command_counter, 2);
        for (int k = 0; k < c.sectors; ++k)
            EXPECT_EQ(cart.sram()[static_cast<std::size_t>(k)], k < c.whole ? 0xA0 + k : 0) << "sector " << k;

        // -1 lifts the limit on the drive's room.
        emu_.device().drive_room = -1;
        CommandSector next = command_sector(kClassSfc, kSfcBusWrite);
        next.put_u24(3, 0x700100);
        next.put_u8(7, 0x5C);
        EXPECT_EQ(send_sector(next), kSectorSize);
        EXPECT_EQ(cart.sram()[0x100], 0x5C);
        auto files = events_of(emu::Event::CommandFile);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, "CMD1.CMD");
        // The drive keeps exactly the bytes it had room for.
        EXPECT_EQ(files[0].bytes.size(), static_cast<std::size_t>(c.room));
        EXPECT_EQ(files[1].name, "CMD2.CMD");
    }
}

TEST_F(CommandTest, ShortReplyReadIsOneBlockReadAndLongOneIsDirect) {
    std::uint8_t two[2] = {0xAA, 0xAA};
    // A short request still reads one 1024-byte block from offset 0.
    EXPECT_EQ(read_driver_file(0, two, 2), 2);
    std::vector<std::uint8_t> block(1024, 0xAA);
    // A whole block is read straight at its offset.
    EXPECT_EQ(read_driver_file(8192, block.data(), 1024), 1024);
    auto reads = events_of(emu::Event::FileRead);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].name, "Q-DRIVER.DMP");
    EXPECT_EQ(reads[0].count, 1024u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[1].count, 1024u);
    EXPECT_EQ(reads[1].offset, 8192u);
    EXPECT_EQ(block, emu_.device().info_block());
}

TEST_F(CommandTest, ShortRepliesAndMissingFiles) {
    // The device delivers only 3 bytes of whatever is asked.
    emu_.device().reply_limit = 3;
    std::uint8_t small[8];
    std::memset(small, 0xAA, sizeof small);
    EXPECT_EQ(read_driver_file(0, small, 8), 8);
    // F0 04 left the id at offset 0; past the 3 delivered bytes come zeros.
    EXPECT_EQ(small[2], emu_.device().id[2]);
    EXPECT_EQ(small[3], 0);
    std::vector<std::uint8_t> big(2048, 0xAA);
    // The direct path reports the 3 bytes delivered, while the short path above reports the 8
    // asked for.
    EXPECT_EQ(read_driver_file(0, big.data(), 2048), 3);

    // Drive gone: short read zeroes, direct read leaves the buffer alone.
    emu_.remove_drive(u"/media/user/RURIVA/");
    std::memset(small, 0xAA, sizeof small);
    EXPECT_EQ(read_driver_file(0, small, 8), 0);
    EXPECT_EQ(small[0], 0);
    std::vector<std::uint8_t> untouched(1024, 0xAA);
    EXPECT_EQ(read_dump_window(0, untouched.data(), 1024), 0);
    EXPECT_EQ(untouched[0], 0xAA);
    // A direct read from a missing drive gives 0 even with no buffer.
    EXPECT_EQ(read_file_direct(drive_root + u"DUMP.ROM", nullptr, 1024, 0), 0);
}

TEST_F(CommandTest, ShortReadGivesZerosWhateverThePlatformLeftInItsBlock) {
    // The platform may leave whole blocks behind the bytes it reports.
    emu_.device().short_read_fill = 0xEE;
    struct Case {
        int delivered;
        int result;
    } cases[] = {{3, 8}, {1, 8}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivered);
        emu_.device().reply_limit = c.delivered;
        std::uint8_t small[8];
        std::memset(small, 0xAA, sizeof small);
        EXPECT_EQ(read_driver_file(0, small, 8), c.result);
        // F0 04 of the open left the id at offset 0.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(small[i], i < c.delivered ? emu_.device().id[static_cast<std::size_t>(i)] : 0) << "byte " << i;
    }
}

// Without open_device every call returns 0, the short read still zeroes its buffer, and nothing
// reaches the log or the counter.
TEST_F(LinkTest, WithNoDeviceOpenNothingIsWrittenOrRead) {
    emu_.add_device_drive();
    auto s = sector(0x0F, 0x01);
    EXPECT_EQ(send_command(s.data(), kSectorSize), 0);
    std::uint8_t small[4] = {1, 2, 3, 4};
    EXPECT_EQ(read_driver_file(0, small, 4), 0);
    EXPECT_EQ(small[0], 0);
    std::vector<std::uint8_t> big(1024, 0xAA);
    EXPECT_EQ(read_dump_window(0, big.data(), 1024), 0);
    EXPECT_EQ(big[0], 0xAA);
    EXPECT_TRUE(emu_.log().empty());
    EXPECT_EQ(command_counter, 0);
}

}  // namespace
