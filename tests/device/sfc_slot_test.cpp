/*
 * Tests the cartridge-slot commands against the emulated device. Each call writes 512-byte command
 * sectors and reads replies from files, and the emulator log records each command file and file
 * read in order. The tests check the sector layout, which file and offset each reply is read from,
 * how transfers split into chunks, and how the firmware number parsed from a label chooses between
 * window reads with and without a select command. A lost command or reply gives a zero result,
 * false from bulk transfers, and a lost mark that stays until sfc_clear_command_lost.
 */
#include "tests/emulator/sfc_fixture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using emu::Bytes;
using emu::Event;
using emu::SfcMapping;

// One expected command: a bus or save address and its byte count.
struct Chunk {
    std::uint32_t address;
    std::uint32_t length;
};

class SlotCommands : public SfcTest {
protected:
    // Checks the class, command and that only the given parameter bytes are set.
    static void expect_sector(const Bytes& file, std::uint8_t command, std::vector<std::size_t> set_bytes) {
        // Bytes 0 and 1 are fixed and byte 2 is the command; every byte from 3 to 509 that is not
        // listed must be zero, and bytes 510-511 hold the CRC-16/XMODEM of the first 510.
        ASSERT_EQ(file.size(), 512u);
        EXPECT_EQ(file[0], 0x5A);
        EXPECT_EQ(file[1], 0x0F);
        EXPECT_EQ(file[2], command);
        // Indexed up to 509, so any listed index must be below 510.
        std::vector<bool> may_be_set(510, false);
        for (std::size_t i : set_bytes) may_be_set[i] = true;
        for (std::size_t i = 3; i < 510; ++i)
            if (!may_be_set[i]) {
                EXPECT_EQ(file[i], 0) << "byte " << i;
            }
        // High byte first: a CRC of 0x1234 must appear as 0x12 and then 0x34.
        std::uint16_t crc = crc16_xmodem(file.data(), 510);
        EXPECT_EQ(file[510], crc >> 8);
        EXPECT_EQ(file[511], crc & 0xFF);
    }
};

TEST_F(SlotCommands, FirmwareLabelGivesTheNumberOfItsPattern) {
    struct Case {
        std::string label;
        std::int32_t number;
    } cases[] = {
        {"SFC_PCB02_FW400", 400},
        {"SFC_L072_FW400", 400},
        {"GEN_PCB02_FW319", 319},
        {"SFC_PCB02_FW0320", 320},
        {"SFC_L072_FW12b7", 12},
        {"SFC_PCB02_FW", 0},
        {"SFC_PCB02_FW-5", 0},
        {"SFC_L072_FWX400", 0},
        {"GEN_L072_FW400", 0},
        {"sfc_pcb02_fw400", 0},
        {"SFC_PCB02_V100", 0},
        {"", 0},
        // A run of digits longer than the number can hold saturates.
        {"SFC_PCB02_FW99999999999", INT32_MAX},
    };
    // Only SFC_PCB02_FW, SFC_L072_FW and GEN_PCB02_FW followed by digits give a number. Digits are
    // read up to the first non-digit ("12b7" gives 12) and leading zeros are allowed; a sign, a
    // letter after FW, lower case or any other prefix gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        slot_->set_firmware_label(c.label, false);
        // 999 is not an expected result in any case, so each case shows that the query overwrote
        // the number.
        sfc_firmware_number = 999;
        emu_.clear_log();
        query_sfc_firmware();
        EXPECT_EQ(sfc_firmware_number, c.number);
        auto log = emu_.log();
        // Exactly two events, even when the label gives 0: one command sector, then one 1024-byte
        // reply read at offset 8192.
        ASSERT_EQ(log.size(), 2u);
        ASSERT_EQ(log[0].kind, Event::CommandFile);
        expect_sector(log[0].bytes, 0x01, {});
        EXPECT_EQ(log[1].kind, Event::FileRead);
        EXPECT_EQ(log[1].name, "Q-DRIVER.DMP");
        EXPECT_EQ(log[1].offset, 8192u);
        EXPECT_EQ(log[1].count, 1024u);
    }
}

TEST_F(SlotCommands, UnreadableLabelLeavesNumberZero) {
    slot_->set_firmware("SFC_PCB02_FW", 400);
    sfc_firmware_number = 400;
    // With reply_limit 0 the reply yields nothing, so the 400 set beforehand must be reset to 0.
    emu_.device().reply_limit = 0;
    query_sfc_firmware();
    EXPECT_EQ(sfc_firmware_number, 0);
}

TEST_F(SlotCommands, IdentificationReadTakesTheWindowWithSelectBelow320) {
    auto& cart = insert(SfcMapping::LoRom, 0x80000);
    // LoROM maps $00:8000-$FFFF to ROM 0-0x7FFF, so the 8 KB from $00:E000 must equal ROM
    // 0x6000-0x7FFF.
    Bytes expected(cart.rom().begin() + 0x6000, cart.rom().begin() + 0x8000);
    struct Case {
        std::string prefix;
        int number;
        bool select;
    } cases[] = {{"SFC_PCB02_FW", 319, true},
                 {"SFC_L072_FW", 0, true},
                 {"GEN_PCB02_FW", 320, false},
                 {"SFC_L072_FW", 400, false}};
    // Firmware below 320, including 0 from an unreadable label, needs a select sector with command
    // 0x04 before reading DUMP.ROM; 320 and above read at once, and the read offset is the bus
    // address in both cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + std::to_string(c.number));
        use_firmware(c.prefix, c.number);
        Bytes data(8192);
        sfc_bus_read(0x00E000, data.data(), 8192);
        EXPECT_EQ(data, expected);
        auto log = emu_.log();
        ASSERT_EQ(log.size(), c.select ? 2u : 1u);
        if (c.select) {
            ASSERT_EQ(log[0].kind, Event::CommandFile);
            expect_sector(log[0].bytes, 0x04, {});
        }
        EXPECT_EQ(log.back().kind, Event::FileRead);
        EXPECT_EQ(log.back().name, "DUMP.ROM");
        EXPECT_EQ(log.back().offset, 0xE000u);
        EXPECT_EQ(log.back().count, 8192u);
    }
}

TEST_F(SlotCommands, UpperHalfBelow320IsSelectedAndReadAtOffset0x400000) {
    auto& cart = insert(SfcMapping::HiRom, 0x100000);
    // HiROM bank $C0 starts at ROM offset 0, so 32 KB from $C0:0000 equals the first 32 KB of the
    // ROM.
    Bytes expected(cart.rom().begin(), cart.rom().begin() + 0x8000);
    for (int number : {319, 320}) {
        SCOPED_TRACE(number);
        use_firmware("SFC_PCB02_FW", number);
        Bytes data(0x8000);
        sfc_bus_read(0xC00000, data.data(), 0x8000);
        EXPECT_EQ(data, expected);
        auto log = emu_.log();
        // Below 320 the select sets byte 3 to 1 and the read lands at 0x400000, which is 0xC00000
        // with bit 23 dropped; from 320 the read uses 0xC00000 unchanged.
        if (number < 320) {
            ASSERT_EQ(log.size(), 2u);
            expect_sector(log[0].bytes, 0x04, {3});
            EXPECT_EQ(log[0].bytes[3], 1);
            EXPECT_EQ(log[1].offset, 0x400000u);
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].offset, 0xC00000u);
        }
        EXPECT_EQ(log.back().name, "DUMP.ROM");
    }
}

// Each read sends its own select even when byte 3 repeats, so five reads give five command files.
TEST_F(SlotCommands, EveryWindowReadBelow320SendsItsOwnSelect) {
    auto& cart = insert(SfcMapping::HiRom, 0x100000);
    use_firmware("SFC_PCB02_FW", 300);
    Bytes a(1024), b(1024), c(1024), d(1024), e(1024);
    sfc_bus_read(0xC10000, a.data(), 1024);
    sfc_bus_read(0xC10400, b.data(), 1024);
    sfc_bus_read(0x018000, c.data(), 1024);  // bank $01 mirrors the upper half of $C1
    sfc_bus_read(0x818000, d.data(), 1024);  // bit 23 without bit 22
    sfc_bus_read(0x410000, e.data(), 1024);  // bit 22 without bit 23
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 5u);
    // Byte 3 follows bit 23 of the address: 1 for $C1, $C1 and $81, and 0 for $01 and $41.
    EXPECT_EQ(files[0][3], 1);
    EXPECT_EQ(files[1][3], 1);
    EXPECT_EQ(files[2][3], 0);
    EXPECT_EQ(files[3][3], 1);
    EXPECT_EQ(files[4][3], 0);
    std::vector<std::uint32_t> offsets;
    for (const auto& ev : events_of(Event::FileRead)) offsets.push_back(ev.offset);
    // Offsets drop bit 23: $C1:0000 reads at 0x410000, and $81:8000 at 0x018000, the same as
    // $01:8000; $41:0000 stays at 0x410000.
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0x410000, 0x410400, 0x018000, 0x018000, 0x410000}));
    EXPECT_EQ(a, Bytes(cart.rom().begin() + 0x10000, cart.rom().begin() + 0x10400));
    EXPECT_EQ(b, Bytes(cart.rom().begin() + 0x10400, cart.rom().begin() + 0x10800));
    EXPECT_EQ(c, Bytes(cart.rom().begin() + 0x18000, cart.rom().begin() + 0x18400));
    EXPECT_EQ(d, c);
    // HiROM bank $41 maps ROM bank 1 whole, so $41:0000 gives the same bytes as $C1:0000.
    EXPECT_EQ(e, Bytes(cart.rom().begin() + 0x10000, cart.rom().begin() + 0x10400));
}

// Every case has an address or length that is not a multiple of 1024, unlike the window reads
// above, so each goes out as command 0x02 with a 3-byte address at byte 3 and a 2-byte length at
// byte 6.
TEST_F(SlotCommands, ReadsOffTheWindowGridGoInChunksOfAtMost2048) {
    auto& cart = insert(SfcMapping::HiRom, 0x400000);
    use_firmware("SFC_PCB02_FW", 319);
    struct Case {
        std::uint32_t address;
        std::uint32_t length;
        std::vector<Chunk> chunks;
    } cases[] = {
        {0xC0E001, 3000, {{0xC0E001, 2048}, {0xC0E801, 952}}},
        {0xC08200, 1024, {{0xC08200, 1024}}},
        {0xC08000, 1000, {{0xC08000, 1000}}},  // aligned address, unaligned length
        {0xC00400, 1025, {{0xC00400, 1025}}},
        {0xC1F800, 4196, {{0xC1F800, 2048}, {0xC20000, 2048}, {0xC20800, 100}}},
        {0xC00010, 1, {{0xC00010, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        emu_.clear_log();
        Bytes data(c.length);
        sfc_bus_read(c.address, data.data(), c.length);
        // The cart is a 4 MB HiROM, so the low 22 bits of the address give the ROM offset:
        // 0xC1F800 gives 0x1F800.
        std::uint32_t rom_offset = c.address & 0x3FFFFF;
        EXPECT_EQ(data, Bytes(cart.rom().begin() + rom_offset, cart.rom().begin() + rom_offset + c.length));
        auto log = emu_.log();
        ASSERT_EQ(log.size(), 2 * c.chunks.size());
        // Each chunk is a command sector followed by its reply read; chunk addresses advance by
        // the previous chunk's length, so 0xC1F800 + 2048 crosses into bank $C2 at 0xC20000.
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const Event& cmd = log[2 * i];
            const Event& read = log[2 * i + 1];
            ASSERT_EQ(cmd.kind, Event::CommandFile);
            expect_sector(cmd.bytes, 0x02, {3, 4, 5, 6, 7});
            EXPECT_EQ(field_le(cmd.bytes, 3, 3), c.chunks[i].address);
            EXPECT_EQ(field_le(cmd.bytes, 6, 2), c.chunks[i].length);
            ASSERT_EQ(read.kind, Event::FileRead);
            EXPECT_EQ(read.name, "Q-DRIVER.DMP");
            EXPECT_EQ(read.offset, 0u);
            // The reply read is never shorter than 1024 bytes: a 100-byte chunk still reads 1024,
            // and a 2048-byte chunk reads 2048.
            EXPECT_EQ(read.count, std::max<std::uint32_t>(c.chunks[i].length, 1024));
        }
    }
}

TEST_F(SlotCommands, ReadByteAsksForOneByteAndReadsA1024ByteBlock) {
    auto& cart = insert(SfcMapping::LoRom, 0x80000);
    // In LoROM, $00:FFC9 is ROM offset 0x7FC9.
    std::uint8_t expected = cart.rom()[0x7FC9];
    EXPECT_EQ(sfc_read_byte(0x00FFC9), expected);
    auto log = emu_.log();
    ASSERT_EQ(log.size(), 2u);
    // The address 0x00FFC9 sits at bytes 3-5 and the length 1 at byte 6; byte 7 stays zero.
    expect_sector(log[0].bytes, 0x02, {3, 4, 5, 6});
    EXPECT_EQ(field_le(log[0].bytes, 3, 3), 0x00FFC9u);
    EXPECT_EQ(field_le(log[0].bytes, 6, 2), 1u);
    EXPECT_EQ(log[1].name, "Q-DRIVER.DMP");
    EXPECT_EQ(log[1].offset, 0u);
    EXPECT_EQ(log[1].count, 1024u);
}

TEST_F(SlotCommands, ReadByteWithoutReplyGivesZero) {
    auto& cart = insert(SfcMapping::LoRom, 0x80000);
    std::uint32_t at = 0;
    while (cart.rom()[at] == 0) ++at;
    ASSERT_EQ(sfc_read_byte(0x008000 + at), cart.rom()[at]);
    emu_.device().reply_limit = 0;
    EXPECT_EQ(sfc_read_byte(0x008000 + at), 0);
}

// The reply file still holds the byte read before: it must not pass for the
// byte of a command that never reached the device.
TEST_F(SlotCommands, ReadByteWhoseCommandNeverWentOutGivesZero) {
    auto& cart = insert(SfcMapping::LoRom, 0x80000);
    std::uint32_t at = 0;
    while (cart.rom()[at] == 0) ++at;
    enum Fault { NoCommandFile, CutCommandFile };
    for (Fault fault : {NoCommandFile, CutCommandFile}) {
        SCOPED_TRACE(fault);
        emu_.device().refuse_create = false;
        // Each round starts from a drive that takes new files and whole sectors, so the first read
        // succeeds and leaves its byte in the reply file.
        emu_.device().drive_room = -1;
        ASSERT_EQ(sfc_read_byte(0x008000 + at), cart.rom()[at]);
        if (fault == NoCommandFile) emu_.device().refuse_create = true;
        // Room for 511 bytes is one short of a sector, which gives the cut command file.
        if (fault == CutCommandFile) emu_.device().drive_room = 511;
        // The reply file still holds the non-zero byte from the read just before; it must not come
        // back for this command, which never arrived whole.
        EXPECT_EQ(sfc_read_byte(0x008000 + at + 1), 0);
    }
    emu_.device().refuse_create = false;
    emu_.device().drive_room = -1;
}

// The commands that give their caller no outcome leave a loss in the slot's
// record, which only a clear forgets.
TEST_F(SlotCommands, ALostCommandOrReplyIsNotedUntilCleared) {
    enum Op { Label, ReadByte, WriteByte, SaveWrite };
    enum Fault { None, LostFile, NoReply };
    struct Case {
        Op op;
        Fault fault;
        bool lost;
    } cases[] = {
        {Label, None, false},     {Label, LostFile, true},     {Label, NoReply, true},
        {ReadByte, None, false},  {ReadByte, LostFile, true},  {ReadByte, NoReply, true},
        {WriteByte, None, false}, {WriteByte, LostFile, true}, {SaveWrite, LostFile, true},
    };
    // Command bytes indexed by Op: 0x01 label query, 0x02 read byte, 0x03 write byte, 0x0A save
    // write.
    const std::uint8_t command[] = {0x01, 0x02, 0x03, 0x0A};
    insert(SfcMapping::LoRom, 0x80000, 0x2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " fault " << c.fault);
        sfc_clear_command_lost();
        // lose_command matches the sector by its byte 1 value 0x0F and the op's command byte; its
        // lost flag, checked below, shows that the emulator really dropped it.
        if (c.fault == LostFile) emu_.device().lose_command = {0x0F, command[c.op], 1};
        if (c.fault == NoReply) emu_.device().reply_limit = 0;
        std::uint8_t data[16] = {};
        switch (c.op) {
            case Label: query_sfc_firmware(); break;
            case ReadByte: sfc_read_byte(0x00FFC9); break;
            case WriteByte: sfc_write_byte(0x700000, 1); break;
            case SaveWrite: sfc_sram_write(0x700000, data, sizeof data); break;
        }
        EXPECT_EQ(sfc_command_lost(), c.lost);
        if (c.fault == LostFile) {
            EXPECT_TRUE(emu_.device().lose_command.lost);
        }
        emu_.device().lose_command = {};
        emu_.device().reply_limit = -1;
        // A command answered afterwards does not clear the record.
        EXPECT_EQ(sfc_read_byte(0x00FFC9), slot_->cart()->rom()[0x7FC9]);
        EXPECT_EQ(sfc_command_lost(), c.lost);
    }
    // Only this call forgets the mark.
    sfc_clear_command_lost();
    EXPECT_FALSE(sfc_command_lost());
}

TEST_F(SlotCommands, WriteByteCarriesAddressAndValueAtByte7) {
    auto& cart = insert(SfcMapping::LoRom, 0x80000, 0x2000);
    sfc_write_byte(0x701234, 0xA5);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    // The address sits at bytes 3-5 and the value at byte 7; byte 6 stays zero, unlike the length
    // a read-byte command carries there.
    expect_sector(files[0], 0x03, {3, 4, 5, 7});
    EXPECT_EQ(field_le(files[0], 3, 3), 0x701234u);
    EXPECT_EQ(files[0][7], 0xA5);
    // The LoROM save starts at $70:0000, so $70:1234 is SRAM offset 0x1234.
    EXPECT_EQ(cart.sram()[0x1234], 0xA5);
}

TEST_F(SlotCommands, SaveReadGoesInChunksOfAtMost2048) {
    auto& cart = insert(SfcMapping::HiRom, 0x100000, 0x2000);
    cart.sram() = test_image(0x2000, 7);
    Bytes data(5000);
    sfc_sram_read(0x306000, data.data(), 5000);
    EXPECT_EQ(data, Bytes(cart.sram().begin(), cart.sram().begin() + 5000));
    auto log = emu_.log();
    // 5000 = 2048 + 2048 + 904, with addresses advancing 0x800 each time; HiROM save address
    // $30:6000 is SRAM offset 0.
    const std::vector<Chunk> chunks{{0x306000, 2048}, {0x306800, 2048}, {0x307000, 904}};
    ASSERT_EQ(log.size(), 6u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Save reads use command 0x09, with the address at bytes 4-6 and the length at bytes 8-9.
        expect_sector(log[2 * i].bytes, 0x09, {4, 5, 6, 8, 9});
        EXPECT_EQ(field_le(log[2 * i].bytes, 4, 3), chunks[i].address);
        EXPECT_EQ(field_le(log[2 * i].bytes, 8, 2), chunks[i].length);
        EXPECT_EQ(log[2 * i + 1].name, "Q-DRIVER.DMP");
        EXPECT_EQ(log[2 * i + 1].offset, 0u);
    }
}

TEST_F(SlotCommands, SaveWriteSendsOneFilePerChunkOfAtMost498) {
    auto& cart = insert(SfcMapping::LoRom, 0x80000, 0x2000);
    Bytes source = test_image(1000, 3);
    sfc_sram_write(0x700000, source.data(), 1000);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 3u);
    // Data fills bytes 12-509, 498 bytes per sector, so 1000 = 498 + 498 + 4 and the addresses
    // step by 0x1F2.
    const std::vector<Chunk> chunks{{0x700000, 498}, {0x7001F2, 498}, {0x7003E4, 4}};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::size_t> set{4, 5, 6, 8, 9};
        // Data bytes 12-509 may take any value.
        for (std::size_t k = 12; k < 510; ++k) set.push_back(k);
        expect_sector(files[i], 0x0A, set);
        EXPECT_EQ(field_le(files[i], 4, 3), chunks[i].address);
        EXPECT_EQ(field_le(files[i], 8, 2), chunks[i].length);
    }
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 498, files[0].begin() + 12));
    EXPECT_TRUE(std::equal(source.begin() + 498, source.begin() + 996, files[1].begin() + 12));
    EXPECT_TRUE(std::equal(source.begin() + 996, source.end(), files[2].begin() + 12));
    // Behind the last chunk's four bytes the sector still holds the second chunk's.
    EXPECT_TRUE(std::equal(source.begin() + 502, source.begin() + 996, files[2].begin() + 16));
    EXPECT_EQ(Bytes(cart.sram().begin(), cart.sram().begin() + 1000), source);
    // SRAM past the 1000 written bytes stays zero.
    EXPECT_TRUE(zero_between(cart.sram(), 1000, cart.sram().size()));
}

TEST_F(SlotCommands, EmptyTransfersSendNothingOffTheWindow) {
    insert(SfcMapping::LoRom, 0x80000, 0x2000);
    std::uint8_t byte = 0x77;
    sfc_sram_write(0x700000, &byte, 0);
    sfc_sram_read(0x700000, &byte, 0);
    sfc_bus_read(0x008001, &byte, 0);
    EXPECT_TRUE(emu_.command_files().empty());
    // Zero-length transfers send no command at all, and the zero-length read leaves the byte
    // untouched.
    EXPECT_EQ(byte, 0x77);
}

TEST_F(SlotCommands, BulkTransfersTellWhetherEveryCommandAndReplyWentThrough) {
    enum Op { WindowRead, ChunkRead, SaveRead, SaveWrite };
    enum Fault { None, NoCommandFile, ShortReply, DriveGone };
    struct Case {
        Op op;
        int firmware;
        Fault fault;
        bool whole;
    } cases[] = {
        {WindowRead, 400, None, true},           {WindowRead, 300, None, true},
        {WindowRead, 400, NoCommandFile, true},   // no command to send above 320
        {WindowRead, 300, NoCommandFile, false},  // the select did not go out
        {WindowRead, 400, DriveGone, false},     {ChunkRead, 400, None, true},
        {ChunkRead, 400, NoCommandFile, false},  {ChunkRead, 400, ShortReply, false},
        {ChunkRead, 400, DriveGone, false},      {SaveRead, 400, None, true},
        {SaveRead, 400, NoCommandFile, false},   {SaveRead, 400, ShortReply, false},
        {SaveRead, 400, DriveGone, false},       {SaveWrite, 400, None, true},
        {SaveWrite, 400, NoCommandFile, false},  {SaveWrite, 400, ShortReply, true},  // nothing is read back
        {SaveWrite, 400, DriveGone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " firmware " << c.firmware << " fault " << c.fault);
        // A DriveGone round clears drive_root, so the next round adds a fresh drive and opens it
        // again here.
        if (drive_root.empty()) {
            emu_.add_device_drive();
            ASSERT_TRUE(open_device());
        }
        emu_.device().refuse_create = false;
        emu_.device().reply_limit = -1;
        // The cartridge and firmware are set anew each round, before the fault is set up, so the
        // fault hits only the transfer.
        insert(SfcMapping::LoRom, 0x80000, 0x2000);
        use_firmware("SFC_PCB02_FW", c.firmware);
        if (c.fault == NoCommandFile) emu_.device().refuse_create = true;
        if (c.fault == ShortReply) emu_.device().reply_limit = 100;
        if (c.fault == DriveGone) emu_.remove_drive(u"/media/user/RURIVA/");

        Bytes data(0x2000);
        bool whole = false;
        switch (c.op) {
            // 0x008000 with 0x2000 bytes is a window read; 0x008001 with 3000 bytes goes out in
            // reply chunks.
            case WindowRead: whole = sfc_bus_read(0x008000, data.data(), 0x2000); break;
            case ChunkRead: whole = sfc_bus_read(0x008001, data.data(), 3000); break;
            case SaveRead: whole = sfc_sram_read(0x700000, data.data(), 3000); break;
            case SaveWrite: whole = sfc_sram_write(0x700000, data.data(), 1000); break;
        }
        EXPECT_EQ(whole, c.whole);
        // drive_root still names the removed drive; clearing it sends the next round through the
        // reopen at the top of the loop.
        if (c.fault == DriveGone) drive_root.clear();
    }
}

TEST_F(SlotCommands, WithoutAnOpenDriveNothingIsWrittenOrRead) {
    insert(SfcMapping::LoRom, 0x80000, 0x2000);
    // With no drive open, every call below must return before touching the device.
    drive_root.clear();
    Bytes data(3000, 0x55);
    query_sfc_firmware();
    sfc_bus_read(0x008001, data.data(), 3000);
    EXPECT_EQ(sfc_read_byte(0x008000), 0);
    sfc_write_byte(0x700000, 1);
    sfc_sram_write(0x700000, data.data(), 1000);
    sfc_sram_read(0x700000, data.data(), 100);
    // No command file and no read reached the emulator; the read byte gives 0 and the firmware
    // number is 0.
    EXPECT_TRUE(emu_.log().empty());
    EXPECT_EQ(sfc_firmware_number, 0);
}

}  // namespace
