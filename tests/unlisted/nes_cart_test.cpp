// The emulated NES slot's own rules: its firmware label, the window, the
// mappers' bank registers, flash programming and erasing, mirroring and the
// status byte; driven through the real slot commands.
#include "nes_fixture.h"

#include <cstring>

namespace {

using emu::Bytes;

struct FirmwareCase {
    const char* label;
    const char* build;
    int slot;  // what the emulated slot runs
};

// The slot runs what the client reads from its label, and a definite old
// firmware where the client's rules leave the number as it was.
TEST(NesCartFirmware, LabelAndBuildGiveTheSlotsFirmware) {
    const FirmwareCase cases[] = {
        {"NES_L072_FW4", "0", 403},          {"NES_L072_FW401", "20210926", 403}, {"NES_PCB02_FW402", "20210926", 402},
        {"NES_PCB02_FW500", "0", 500},       {"NES_PCB02_FW", "20210926", 0},     {"GEN_PCB02_FW1", "20210926", 403},
        {"GEN_PCB02_FW1", "20210926x", 403}, {"GEN_PCB02_FW1", "20210925", 402},  {"GEN_PCB02_FW1", "", 402},
        {"SFC_PCB02_FW500", "20210926", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " build " + c.build);
        EXPECT_EQ(emu::NesCart::firmware_of(c.label, c.build), c.slot);
    }
}

TEST_F(NesTest, WindowShowsTheCartridgeOnlyAfterAnNesCommand) {
    start("NES_L072_FW403", nrom());
    std::uint8_t sfc[kSectorSize] = {};
    sfc[1] = kClassSfc;
    sfc[2] = 0x01;
    send_command(sfc, kSectorSize);
    Bytes got(16, 0);
    nes_cpu_read(0x8000, got.data(), 16);
    EXPECT_EQ(got, Bytes(16, 0xFF));

    nes_status();
    nes_cpu_read(0x8000, got.data(), 16);
    EXPECT_EQ(got, cpu_bytes(0x8000, 16));
}

TEST_F(NesTest, OldFirmwareShowsNoWindow) {
    start("NES_PCB02_FW402", nrom());
    Bytes got(16, 0);
    read_dump_window(0x8000, got.data(), 16);
    EXPECT_EQ(got, Bytes(16, 0xFF));
}

TEST_F(NesTest, WindowBelow4000ShowsPpuSpaceAndAbove64KOpenBus) {
    start("NES_L072_FW403", nrom());
    Bytes got(0x10, 0);
    read_dump_window(0x1FF8, got.data(), 0x10);
    Bytes expected = ppu_bytes(0x1FF8, 0x10);  // CHR then nametables
    EXPECT_EQ(got, expected);
    read_dump_window(0xFFF8, got.data(), 0x10);
    expected = cpu_bytes(0xFFF8, 8);
    expected.resize(0x10, 0xFF);
    EXPECT_EQ(got, expected);
}

TEST_F(NesTest, SlotIsSilentInTheBootloader) {
    emu_.device().label = "BOOT_NES_V1";
    start("NES_PCB02_FW402", nrom());
    nes_firmware_number = 77;
    EXPECT_EQ(query_nes_firmware(), 77);
}

// MMC1 takes a register value in five writes of bit 0; a write with bit 7 set
// restarts the sequence. The register written is chosen by the fifth write's
// address.
TEST_F(NesTest, Mmc1SerialWritesSwitchBanksAndMirroring) {
    emu::NesCartridge c;
    c.mapper = emu::NesMapper::Mmc1;
    c.prg = test_image(0x40000, 6);  // 16 banks
    c.chr = test_image(0x8000, 7);
    c.mirroring = emu::NesMirroring::Vertical;
    start("NES_PCB02_FW402", c);
    EXPECT_EQ(nes_status() & 0x0F, 0x0A);

    auto serial = [](std::uint16_t address, std::uint8_t value) {
        for (int i = 0; i < 5; ++i) queue_write(address, std::uint8_t((value >> i) & 1));
        flush_if_write_through();
    };
    queue_write(0x8000, 1);  // a stray bit, cleared by the reset write
    queue_write(0x8000, 0x80);
    serial(0xE000, 9);     // PRG bank 9 at $8000, the last fixed at $C000
    serial(0x8000, 0x1F);  // 4 KB CHR banks, horizontal mirroring
    serial(0xA000, 3);
    serial(0xC000, 6);

    Bytes got(16, 0);
    nes_cpu_read(0x8000, got.data(), 16);
    EXPECT_EQ(got, Bytes(cart_->prg().begin() + 9 * 0x4000, cart_->prg().begin() + 9 * 0x4000 + 16));
    nes_cpu_read(0xC000, got.data(), 16);
    EXPECT_EQ(got, Bytes(cart_->prg().end() - 0x4000, cart_->prg().end() - 0x4000 + 16));
    nes_ppu_read(0x0000, got.data(), 16);
    EXPECT_EQ(got, Bytes(cart_->chr().begin() + 3 * 0x1000, cart_->chr().begin() + 3 * 0x1000 + 16));
    nes_ppu_read(0x1000, got.data(), 16);
    EXPECT_EQ(got, Bytes(cart_->chr().begin() + 6 * 0x1000, cart_->chr().begin() + 6 * 0x1000 + 16));
    EXPECT_EQ(nes_status() & 0x0F, 0x0B);
}

TEST(NesCartPpu, NametablesFollowTheBoardsMirroring) {
    for (auto [mirroring, twin] :
         {std::pair{emu::NesMirroring::Vertical, 0x2800}, std::pair{emu::NesMirroring::Horizontal, 0x2400}}) {
        SCOPED_TRACE(twin);
        emu::NesCart cart("NES_L072_FW403", [&] {
            auto c = nrom();
            c.mirroring = mirroring;
            return c;
        }());
        emu::Device device;
        std::uint8_t sector[kSectorSize] = {};
        sector[1] = kClassNes;
        sector[2] = 0x08;
        sector[4] = 0x10;
        sector[5] = 0x20;  // $2010
        sector[8] = 1;
        sector[12] = 0x77;
        ASSERT_TRUE(cart.on_command(device, sector));
        EXPECT_EQ(cart.ppu_peek(std::uint16_t(twin + 0x10)), 0x77);
        EXPECT_EQ(cart.ppu_peek(std::uint16_t((twin ^ 0xC00) + 0x10)), 0x00);
        EXPECT_EQ(cart.ppu_peek(0x3010), 0x77);  // $3000 mirrors $2000
    }
}

TEST_F(NesTest, ChrRamTakesPpuWritesAndNoFlashData) {
    start("NES_L072_FW403", uxrom());
    ASSERT_TRUE(cart_->chr_is_ram());
    queue_write(0x0123, 0x42);
    flush_as_ppu_writes();
    const std::uint8_t data[4] = {1, 2, 3, 4};
    nes_chr_flash(0x0200, data, 4);
    Bytes got(4, 0);
    nes_ppu_read(0x0123, got.data(), 1);
    EXPECT_EQ(got[0], 0x42);
    nes_ppu_read(0x0200, got.data(), 4);
    EXPECT_EQ(got, Bytes(4, 0));
}

// Flash-mode writes reach the PRG flash chip; the erase wait's poll of $E000
// sees 0xFF once the chip is erased.
TEST_F(NesTest, JedecChipAndSectorErase) {
    auto c = nrom();
    c.prg = test_image(0x8000, 8);
    start("NES_L072_FW403", c);
    auto jedec = [](std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> writes) {
        for (auto [a, v] : writes) queue_write(a, v);
        flush_as_flash_writes();
    };
    const Bytes before = cart_->prg();
    jedec({{0x8555, 0xAA}, {0x82AA, 0x55}, {0x8555, 0x80}, {0x8555, 0xAA}, {0x82AA, 0x55}, {0x9000, 0x30}});
    Bytes expected = before;
    std::fill(expected.begin() + 0x1000, expected.begin() + 0x2000, 0xFF);
    EXPECT_EQ(cart_->prg(), expected);

    // A broken sequence erases nothing.
    jedec({{0x8555, 0xAA}, {0x82AA, 0x54}, {0x8555, 0x80}, {0x8555, 0xAA}, {0x82AA, 0x55}, {0x8555, 0x10}});
    EXPECT_EQ(cart_->prg(), expected);

    jedec({{0x8555, 0xAA}, {0x82AA, 0x55}, {0x8555, 0x80}, {0x8555, 0xAA}, {0x82AA, 0x55}, {0x8555, 0x10}});
    Bytes poll(1024, 0);
    nes_cpu_read(0xE000, poll.data(), 1024);
    EXPECT_EQ(poll, Bytes(1024, 0xFF));
    EXPECT_EQ(cart_->prg(), Bytes(0x8000, 0xFF));
}

// Programming only clears bits: data sent over unerased flash is ANDed in.
TEST_F(NesTest, FlashDataOverUnerasedFlashClearsBitsOnly) {
    auto c = erased_nrom();
    c.prg[0] = 0xF0;
    start("NES_L072_FW403", c);
    const std::uint8_t data[2] = {0x3C, 0x3C};
    nes_prg_flash(0x8000, data, 2);
    EXPECT_EQ(cart_->cpu_peek(0x8000), 0x30);
    EXPECT_EQ(cart_->cpu_peek(0x8001), 0x3C);
}

}  // namespace
