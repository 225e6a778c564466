// The SFC row's ROM and save entries against the emulated slot: which bus
// addresses each mapper reads and which bank registers it writes.
#include "systems/sfc/sfc_mapping.h"

#include "systems/sfc/sfc_panel.h"
#include "tests/emulator/sfc_fixture.h"

#include <optional>
#include <vector>

namespace {

using emu::Bytes;
using emu::Event;
using emu::SfcMapping;

// One bus write taken from a command file: a three-byte bus address and the byte written there.
struct RegisterWrite {
    std::uint32_t address;
    std::uint8_t value;
    bool operator==(const RegisterWrite& o) const { return address == o.address && value == o.value; }
};

// Prints writes in hex, as $address=value, in test failure messages.
std::ostream& operator<<(std::ostream& os, const RegisterWrite& w) {
    return os << std::hex << "$" << w.address << "=" << int(w.value);
}

class Mapping : public SfcTest {
protected:
    void SetUp() override {
        SfcTest::SetUp();
        // Every test starts with this slot firmware; a test that needs another firmware sets its
        // own after inserting a cartridge.
        slot_->set_firmware("SFC_PCB02_FW", 400);
    }

    // Bus writes (command 0x03) among the command files since the last clear.
    std::vector<RegisterWrite> register_writes() {
        std::vector<RegisterWrite> out;
        for (const Bytes& f : emu_.command_files())
            if (f[1] == 0x0F && f[2] == 0x03) out.push_back({field_le(f, 3, 3), f[7]});
        return out;
    }
    int commands_of(std::uint8_t command) {
        int n = 0;
        for (const Bytes& f : emu_.command_files()) n += (f[1] == 0x0F && f[2] == command);
        return n;
    }
    // Offsets of the window-file reads since the last clear.
    std::vector<std::uint32_t> window_reads() {
        std::vector<std::uint32_t> out;
        for (const Event& e : events_of(Event::FileRead))
            if (e.name == "DUMP.ROM") out.push_back(e.offset);
        return out;
    }
    // Save addresses of the save-read (0x09) or save-write (0x0A) commands.
    std::vector<std::uint32_t> save_addresses(std::uint8_t command) {
        std::vector<std::uint32_t> out;
        for (const Bytes& f : emu_.command_files())
            if (f[1] == 0x0F && f[2] == command) out.push_back(field_le(f, 4, 3));
        return out;
    }

    // Clears the log after the start, so the start's own commands are not counted with the read
    // that follows; the chunk size the start returns is passed back.
    int rom_init_as(MmcType type) {
        sfc_current_mmc_type.store(type);
        int chunk = sfc_rom_init();
        emu_.clear_log();
        return chunk;
    }
};

TEST_F(Mapping, ReadAndWriteEntriesGiveZeroBeforeAnyStart) {
    // Process-wide slots: this holds only in a process where no start ran yet,
    // which is how the suite's tests are run.
    if (sfc_rom_mapper() != nullptr || sfc_save_read_mapper() != nullptr) GTEST_SKIP() << "a start ran before";
    // The 0xA5 fill must survive: entries with no mapper return 0 without writing the buffer or
    // sending anything.
    Bytes buffer(kSfcRomChunk, 0xA5);
    EXPECT_EQ(sfc_rom_read(0, buffer.data(), kSfcRomChunk), 0);
    EXPECT_EQ(sfc_save_read(0, buffer.data(), kSfcSaveChunk), 0);
    EXPECT_EQ(sfc_save_write(0, buffer.data(), kSfcSaveChunk), 0);
    EXPECT_TRUE(emu_.log().empty());
    EXPECT_EQ(buffer, Bytes(kSfcRomChunk, 0xA5));
}

TEST_F(Mapping, RomMappersReadTheirBusAddressAfterTheirRegisterWrites) {
    struct Case {
        MmcType type;
        std::uint32_t offset;
        std::vector<RegisterWrite> writes;
        std::uint32_t bus;
    } cases[] = {
        {LOROM, 0, {}, 0x008000},
        {LOROM, 0x8000, {}, 0x018000},
        {LOROM, 0x1F8000, {}, 0x3F8000},
        {LOROM, 0x400000, {}, 0x808000},
        {HIROM, 0, {}, 0xC00000},
        {HIROM, 0x3F8000, {}, 0xFF8000},
        {HIROM, 0x400000, {}, 0x400000},
        {EXHIROM, 0x5F8000, {}, 0x5F8000},
        {DERBY_STALLION_96, 0x1F8000, {}, 0x3F8000},
        {DERBY_STALLION_96, 0x200000, {}, 0x808000},
        {DERBY_STALLION_96, 0x2F8000, {}, 0x9F8000},
        {SPC7110, 0, {{0x004834, 0xFF}}, 0xC00000},
        {SPC7110, 0xF8000, {}, 0xCF8000},
        {SPC7110, 0x100000, {{0x004833, 0}}, 0xF00000},
        {SPC7110, 0x208000, {}, 0xF08000},
        {SPC7110, 0x300000, {{0x004833, 2}}, 0xF00000},
        {SDD1, 0, {{0x004804, 0}}, 0xC00000},
        {SDD1, 0x100000, {{0x004804, 1}}, 0xC00000},
        {SDD1, 0x2F8000, {}, 0xCF8000},
        {CX4, 0x8000, {}, 0x018000},
    };
    // One 1 MiB LoROM cartridge serves every case; only the mapping type changes, and offsets past
    // its end are still checked for the bus address they reach.
    insert(SfcMapping::LoRom, 0x100000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " offset 0x" << std::hex << c.offset);
        // The start runs again for each case, so each read uses the mapper its type selects.
        ASSERT_EQ(rom_init_as(c.type), kSfcRomChunk);
        Bytes buffer(kSfcRomChunk);
        EXPECT_EQ(sfc_rom_read(static_cast<int>(c.offset), buffer.data(), kSfcRomChunk), 1);
        EXPECT_EQ(register_writes(), c.writes);
        EXPECT_EQ(window_reads(), std::vector<std::uint32_t>{c.bus});
        // Only CX4 at offset 0 reads a single byte (its header).
        EXPECT_EQ(commands_of(0x02), 0);
    }
}

TEST_F(Mapping, Cx4SetsItsRomLayoutFromTheHeaderByteAtOffsetZero) {
    struct Case {
        std::uint8_t header;
        std::optional<std::uint8_t> config;
    } cases[] = {{0x32, 0}, {0x33, 1}, {0x41, std::nullopt}, {0x22, 0}, {0x30, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header 0x" << std::hex << int(c.header));
        Bytes rom = test_image(0x100000, 3);
        // 0x7FC9 lies in the first 32 KiB chunk, so the read at offset 0 is the one that can see
        // it.
        rom[0x7FC9] = c.header;
        slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, rom, 0));
        ASSERT_EQ(rom_init_as(CX4), kSfcRomChunk);
        Bytes buffer(kSfcRomChunk);
        EXPECT_EQ(sfc_rom_read(0, buffer.data(), kSfcRomChunk), 1);
        std::vector<RegisterWrite> expected;
        if (c.config) expected.push_back({0x007F52, *c.config});
        EXPECT_EQ(register_writes(), expected);
        EXPECT_EQ(commands_of(0x02), 1);
        EXPECT_EQ(window_reads(), std::vector<std::uint32_t>{0x008000});
        // Despite the extra header read, the buffer holds exactly the first ROM chunk.
        EXPECT_EQ(buffer, Bytes(rom.begin(), rom.begin() + kSfcRomChunk));
    }
}

TEST_F(Mapping, SaveMappersAddressTheSaveWindowOfTheirBoard) {
    struct Case {
        MmcType type;
        std::uint32_t offset;
        std::uint32_t bus;
    } cases[] = {
        {LOROM, 0, 0x700000},    {LOROM, 0x8000, 0x710000},        {LOROM, 0x1F800, 0x737800},
        {HIROM, 0, 0x306000},    {HIROM, 0x2000, 0x316000},        {HIROM, 0x1F800, 0x3F7800},
        {CX4, 0x8000, 0x710000}, {DERBY_STALLION_96, 0, 0x700000}, {EXHIROM, 0x2000, 0x316000},
        {SPC7110, 0, 0x306000},  {SDD1, 0x1F800, 0x3F7800},
    };
    insert(SfcMapping::LoRom, 0x8000, 0x2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " offset 0x" << std::hex << c.offset);
        sfc_current_mmc_type.store(c.type);
        ASSERT_EQ(sfc_save_init(), kSfcSaveChunk);
        emu_.clear_log();
        Bytes buffer(kSfcSaveChunk, 0x5C);
        EXPECT_EQ(sfc_save_read(static_cast<int>(c.offset), buffer.data(), kSfcSaveChunk), 1);
        EXPECT_EQ(save_addresses(0x09), std::vector<std::uint32_t>{c.bus});
        emu_.clear_log();
        EXPECT_EQ(sfc_save_write(static_cast<int>(c.offset), buffer.data(), kSfcSaveChunk), 1);
        // 2048 bytes go out as five save writes of at most 498 bytes.
        std::vector<std::uint32_t> writes = save_addresses(0x0A);
        ASSERT_EQ(writes.size(), 5u);
        // Only the first of the five save writes is checked for its address; no save access writes
        // a bank register.
        EXPECT_EQ(writes[0], c.bus);
        EXPECT_TRUE(register_writes().empty());
    }
}

TEST_F(Mapping, StartEntriesRefuseWithoutDeviceOrKnownMappingType) {
    insert(SfcMapping::LoRom, 0x8000, 0x800);
    // An unknown code leaves no mapper to read through the wrong board.
    sfc_current_mmc_type.store(8);
    EXPECT_EQ(sfc_rom_init(), 0);
    EXPECT_EQ(sfc_save_init(), 0);
    Bytes buffer(kSfcRomChunk);
    emu_.clear_log();
    EXPECT_EQ(sfc_rom_read(0, buffer.data(), kSfcRomChunk), 0);
    EXPECT_EQ(sfc_save_read(0, buffer.data(), kSfcSaveChunk), 0);
    EXPECT_EQ(sfc_save_write(0, buffer.data(), kSfcSaveChunk), 0);
    EXPECT_TRUE(emu_.log().empty());

    sfc_current_mmc_type.store(LOROM);
    // With no device face on the drive, both starts refuse even for a known type.
    emu_.device().drive_face = false;
    EXPECT_EQ(sfc_rom_init(), 0);
    EXPECT_EQ(sfc_save_init(), 0);
}

// Without the slot firmware's answer the start cannot know which window
// access the reads need; the mapper an earlier start chose is dropped too.
TEST_F(Mapping, StartEntriesWhoseLabelQueryIsLostRefuseAndKeepNoMapper) {
    insert(SfcMapping::LoRom, 0x8000, 0x800);
    sfc_current_mmc_type.store(LOROM);
    Bytes buffer(kSfcRomChunk);
    for (bool rom : {true, false}) {
        SCOPED_TRACE(rom ? "ROM start" : "save start");
        // A first start that succeeds leaves a mapper in place, so the later refusal can be seen
        // dropping it.
        ASSERT_EQ(rom ? sfc_rom_init() : sfc_save_init(), rom ? kSfcRomChunk : kSfcSaveChunk);
        emu_.device().lose_command = {0x0F, 0x01, 1};
        EXPECT_EQ(rom ? sfc_rom_init() : sfc_save_init(), 0);
        EXPECT_TRUE(emu_.device().lose_command.lost);
        emu_.clear_log();
        // After the refused start, reads and the save write return 0 and send nothing, so the
        // earlier mapper is gone.
        EXPECT_EQ(rom ? sfc_rom_read(0, buffer.data(), kSfcRomChunk) : sfc_save_read(0, buffer.data(), kSfcSaveChunk),
                  0);
        if (!rom) {
            EXPECT_EQ(sfc_save_write(0, buffer.data(), kSfcSaveChunk), 0);
        }
        EXPECT_TRUE(emu_.log().empty());
        emu_.device().lose_command = {};
    }
}

TEST_F(Mapping, FlashStartOpensTheDeviceAndRefuses) {
    insert(SfcMapping::LoRom, 0x8000);
    EXPECT_EQ(sfc_flash_init(), 0);
    bool block_read = false;
    // The read at offset 8192 of Q-DRIVER.DMP is what shows the start opened the device before
    // refusing.
    for (const Event& e : events_of(Event::FileRead)) block_read |= e.name == "Q-DRIVER.DMP" && e.offset == 8192;
    EXPECT_TRUE(block_read) << "the device was not opened";
    Bytes buffer(16, 0);
    // Flash writes return 0 both for an empty null buffer and for real data.
    EXPECT_EQ(sfc_flash_write(0, nullptr, 0), 0);
    EXPECT_EQ(sfc_flash_write(0, buffer.data(), 16), 0);
}

TEST_F(Mapping, SlotFirmwareIsQueriedAtEveryStart) {
    insert(SfcMapping::HiRom, 0x400000);
    slot_->set_firmware("SFC_L072_FW", 300);
    sfc_current_mmc_type.store(HIROM);
    ASSERT_EQ(sfc_rom_init(), kSfcRomChunk);
    // The start takes the firmware number from this slot's answer, not the 400 set in SetUp.
    EXPECT_EQ(sfc_firmware_number, 300);
    emu_.clear_log();
    Bytes buffer(kSfcRomChunk);
    sfc_rom_read(0x3F8000, buffer.data(), kSfcRomChunk);
    // The half-window firmware selects the upper half, then reads within it.
    EXPECT_EQ(window_reads(), std::vector<std::uint32_t>{0x7F8000});
    // One 0x04 command selects the upper half before the read.
    EXPECT_EQ(commands_of(0x04), 1);
    // The buffer holds the ROM's last 32 KiB, 0x3F8000 to 0x400000.
    EXPECT_EQ(buffer, Bytes(slot_->cart()->rom().begin() + 0x3F8000, slot_->cart()->rom().begin() + 0x400000));
}

}  // namespace
