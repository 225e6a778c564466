// The emulated cartridge decodes the bus as each board does: a dump that uses
// the documented bus addresses and bank-register writes gets the image back,
// and one that skips a write or uses a wrong bank does not.
#include "tests/emulator/sfc_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using emu::Bytes;
using emu::SfcCart;
using emu::SfcMapping;

// Unit of every ROM read here: 32 KB, which is also the part of one bank that lorom_address fills,
// from $8000 to $FFFF.
constexpr std::uint32_t kChunk = 0x8000;
// Save RAM moves in 2 KB pieces; the save sizes used below (0x20000 and 0x8000) are whole
// multiples of it.
constexpr std::uint32_t kSaveChunk = 2048;

// Places each 32 KB of the image in the upper half of its own bank, counting banks from $00. For
// example, offset 0x18000 gives (0x18000 << 1) | 0x8000 = $03:8000, and offset 0x400000 gives
// $80:8000.
std::uint32_t lorom_address(std::uint32_t offset) { return ((offset & 0xFF8000) << 1) | 0x8000 | (offset & 0x7FFF); }

// The bus address of a 32 KB chunk and the register writes before it, as the
// address-mapping table prescribes. The CX4 step reads $00:FFC9 itself.
std::uint32_t table_address(SfcMapping m, std::uint32_t offset, bool with_writes = true) {
    // When with_writes is false, only the address is computed and nothing touches the bus. The
    // table test relies on this, because it has no device.
    switch (m) {
        case SfcMapping::LoRom: return lorom_address(offset);
        case SfcMapping::HiRom:
        // The first 4 MB sits linearly at $C0-$FF, and anything past it sits from $40 up. For
        // example, 0x5F8000 gives 0x400000 | 0x1F8000 = $5F:8000.
        case SfcMapping::ExHiRom: return offset < 0x400000 ? 0xC00000 | offset : 0x400000 | (offset & 0x3FFFFF);
        case SfcMapping::Derby96:
            // The first 2 MB is plain LoROM. Past it, each 32 KB goes to the upper half of a bank
            // counted from $80. For example, 0x2F8000 gives (0xF8000 >> 15) = 0x1F, which becomes
            // $9F:8000.
            if (offset < 0x200000) return lorom_address(offset);
            return (((offset - 0x200000) >> 15) << 16) | 0x800000 | 0x8000 | (offset & 0x7FFF);
        case SfcMapping::Spc7110:
            // The first chunk sets $4834 to 0xFF, ahead of any paged read. The SPC7110 cases below
            // show that without this write the data ROM does not appear.
            if (with_writes && offset == 0) sfc_write_byte(0x004834, 0xFF);
            // At each later 1 MB boundary, $4833 gets that megabyte's number minus one. For
            // example, offset 0x200000 writes page 1.
            if (with_writes && offset >= 0x100000 && offset % 0x100000 == 0)
                sfc_write_byte(0x004833, static_cast<std::uint8_t>(((offset >> 20) - 1) & 0xFF));
            // The first megabyte reads linearly at $C0. Every later megabyte is read through the
            // $F0 window at offset & 0xFFFFF, so 0x208000 becomes $F0:8000.
            return offset < 0x100000 ? 0xC00000 + offset : 0xF00000 + (offset & 0xFFFFF);
        case SfcMapping::Sdd1:
            // At each 1 MB boundary, starting with offset 0, $4804 gets the megabyte's number.
            // Everything is then read through $C0, so 0x2F8000 becomes $CF:8000 once page 2 is
            // set.
            if (with_writes && offset % 0x100000 == 0)
                sfc_write_byte(0x004804, static_cast<std::uint8_t>(offset >> 20));
            return 0xC00000 | (offset & 0xFFFFF);
        case SfcMapping::Cx4:
            // Configures the chip once, before the first chunk, from the header byte at $00:FFC9.
            // A low nibble of 2 writes 0 to $7F52, a low nibble of 3 writes 1, and any other value
            // writes nothing.
            if (with_writes && offset == 0) {
                std::uint8_t b = sfc_read_byte(0x00FFC9);
                if ((b & 0x0F) == 2) sfc_write_byte(0x007F52, 0);
                if ((b & 0x0F) == 3) sfc_write_byte(0x007F52, 1);
            }
            return lorom_address(offset);
    }
    // Reached only for a value outside the enumerators handled above.
    return 0;
}

// Builds the bus address of a save offset for one of two layouts, called pairs here.
std::uint32_t save_address(SfcMapping m, std::uint32_t offset) {
    // Derby96 and Cx4 share the LoROM save layout. Every other mapping uses the $30 layout below.
    bool lorom_pair = m == SfcMapping::LoRom || m == SfcMapping::Derby96 || m == SfcMapping::Cx4;
    // LoROM pair: 32 KB per bank from $70:0000. For example, 0x1F800 gives bank 0x70 | 3 = $73, at
    // $7800.
    if (lorom_pair) return ((0x70 | (offset >> 15)) << 16) | (offset & 0x7FFF);
    // Other pair: 8 KB per bank at $6000-$7FFF, counting banks from $30. For example, 0x2000 gives
    // $31:6000, and 0x1F800 gives bank 0x30 | 0xF = $3F, at $7800.
    return ((0x30 | (offset >> 13)) << 16) | 0x6000 | (offset & 0x1FFF);
}

// The fixture's helpers reach the cartridge only through the link's bus calls. They then compare
// what came back with the image held by the slot's cart.
class CartDecoding : public SfcTest {
public:
    // size must be a multiple of kChunk, or the last read runs past out.
    Bytes dump(SfcMapping m, std::uint32_t size, bool with_writes = true) {
        Bytes out(size);
        // Offsets rise in order, so table_address's register writes for a chunk, such as a new 1
        // MB page or the CX4 setting, always reach the device before that chunk is read.
        for (std::uint32_t offset = 0; offset < size; offset += kChunk)
            sfc_bus_read(table_address(m, offset, with_writes), out.data() + offset, kChunk);
        return out;
    }

    // Reads one chunk at a bus address and says whether it is the image's chunk at offset.
    bool chunk_matches(std::uint32_t bus, std::uint32_t offset) {
        // offset + kChunk must lie within the inserted image, and a cart must be in the slot.
        Bytes got(kChunk);
        sfc_bus_read(bus, got.data(), kChunk);
        const Bytes& rom = slot_->cart()->rom();
        return std::equal(got.begin(), got.end(), rom.begin() + offset);
    }

    // Builds a 1 MB image with the given byte at offset 0x7FC9. lorom_address maps that offset to
    // $00:FFC9, which is where table_address reads the CX4 configuration.
    SfcCart& insert_cx4(std::uint8_t header_byte) {
        Bytes rom = test_image(0x100000, 21);
        rom[0x7FC9] = header_byte;
        slot_->insert(std::make_unique<SfcCart>(SfcMapping::Cx4, rom, 0x2000));
        return *slot_->cart();
    }
};

// A plain test with no device: it only checks the arithmetic of table_address and save_address
// against known addresses.
TEST(MappingTable, AddressesOfTheTableRows) {
    struct Row {
        SfcMapping m;
        std::uint32_t offset;
        std::uint32_t bus;
    } rows[] = {
        {SfcMapping::LoRom, 0, 0x008000},          {SfcMapping::LoRom, 0x8000, 0x018000},
        {SfcMapping::LoRom, 0x1F8000, 0x3F8000},   {SfcMapping::LoRom, 0x400000, 0x808000},
        {SfcMapping::HiRom, 0, 0xC00000},          {SfcMapping::HiRom, 0x3F8000, 0xFF8000},
        {SfcMapping::HiRom, 0x400000, 0x400000},   {SfcMapping::HiRom, 0x5F8000, 0x5F8000},
        {SfcMapping::Derby96, 0x1F8000, 0x3F8000}, {SfcMapping::Derby96, 0x200000, 0x808000},
        {SfcMapping::Derby96, 0x2F8000, 0x9F8000}, {SfcMapping::Spc7110, 0xF8000, 0xCF8000},
        {SfcMapping::Spc7110, 0x208000, 0xF08000}, {SfcMapping::Sdd1, 0x2F8000, 0xCF8000},
        {SfcMapping::Cx4, 0x8000, 0x018000},
    };
    // Writes are off, so no bus call is made. The streamed offset shows which row failed.
    for (const Row& r : rows) EXPECT_EQ(table_address(r.m, r.offset, false), r.bus) << r.offset;
    struct SaveRow {
        SfcMapping m;
        std::uint32_t offset;
        std::uint32_t bus;
    } saves[] = {
        {SfcMapping::LoRom, 0, 0x700000}, {SfcMapping::LoRom, 0x8000, 0x710000}, {SfcMapping::LoRom, 0x1F800, 0x737800},
        {SfcMapping::HiRom, 0, 0x306000}, {SfcMapping::HiRom, 0x2000, 0x316000}, {SfcMapping::HiRom, 0x1F800, 0x3F7800},
    };
    // Covers both save pairs, including the last 2 KB of a 128 KB save in each.
    for (const SaveRow& r : saves) EXPECT_EQ(save_address(r.m, r.offset), r.bus) << r.offset;
}

// Runs on a standalone cart with no link, so read_range is judged only against the cart's own byte
// reads.
TEST(CartRanges, RangeReadsAgreeWithByteReadsAcrossBlocksAndRepeats) {
    struct Case {
        SfcMapping m;
        std::uint32_t rom_size;
        std::size_t sram_size;
    } cases[] = {
        {SfcMapping::LoRom, 0x60000, 2048},      {SfcMapping::HiRom, 0x180000, 0x2000},
        {SfcMapping::ExHiRom, 0x500000, 0x800},  {SfcMapping::Derby96, 0x300000, 0x8000},
        {SfcMapping::Spc7110, 0x500000, 0x2000}, {SfcMapping::Sdd1, 0x300000, 0x2000},
        {SfcMapping::Cx4, 0x100000, 0x2000},     {SfcMapping::LoRom, 0, 0},
    };
    // The starts sit just before bank, half-bank and save-window edges, such as $00:7FFF and
    // $30:5FF0. $FF:FF00 runs past the top of the 24-bit space.
    const std::uint32_t starts[] = {0x000000, 0x006FF0, 0x007FFF, 0x3F7F00, 0x701FF0, 0x7DFFF0, 0x30 << 16 | 0x5FF0,
                                    0x3F7FF0, 0x7FFF00, 0xC0FFF0, 0xCFFF00, 0xEFFFF0, 0xFFFF00, 0x8FFFF0};
    // The last case is an empty image with no save RAM. Range reads and byte reads must still
    // agree there.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.m));
        SfcCart cart(c.m, test_image(c.rom_size, 17), c.sram_size);
        // Seeds the save RAM differently from the ROM, so a byte read from the wrong memory shows
        // up as a mismatch.
        cart.sram() = test_image(c.sram_size, 18);
        for (std::uint32_t start : starts) {
            Bytes range(0x4100);
            cart.read_range(start, range.data(), static_cast<std::uint32_t>(range.size()));
            for (std::uint32_t i = 0; i < range.size(); ++i)
                ASSERT_EQ(range[i], cart.read((start + i) & 0xFFFFFF)) << std::hex << start << "+" << i;
        }
    }
}

// Every mapping is dumped through the table with its register writes. ExHiROM, SPC7110 and LoROM
// are also dumped under firmware 319.
TEST_F(CartDecoding, EveryMappingDumpsItsImageThroughTheTable) {
    struct Case {
        SfcMapping m;
        std::uint32_t size;
        int firmware;
    } cases[] = {
        {SfcMapping::LoRom, 0x400000, 400},   {SfcMapping::HiRom, 0x400000, 400},
        {SfcMapping::ExHiRom, 0x600000, 400}, {SfcMapping::ExHiRom, 0x600000, 319},
        {SfcMapping::Derby96, 0x300000, 400}, {SfcMapping::Spc7110, 0x500000, 400},
        {SfcMapping::Spc7110, 0x500000, 319}, {SfcMapping::Sdd1, 0x400000, 400},
        {SfcMapping::LoRom, 0x100000, 319},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.m));
        SCOPED_TRACE(c.firmware);
        use_firmware("SFC_PCB02_FW", c.firmware);
        // Seeding the image with the mapping's number gives every case different bytes.
        const SfcCart& cart = insert(c.m, c.size, 0x2000, static_cast<std::uint32_t>(c.m));
        EXPECT_TRUE(dump(c.m, c.size) == cart.rom());
    }
}

// A low nibble of 2 or 3 requires configuration 0 or 1. Headers 0x41 and 0x20 require none, so
// they report -1.
TEST_F(CartDecoding, Cx4ReadsRightOnceItsConfigurationIsWritten) {
    struct Case {
        std::uint8_t header;
        int required;
    } cases[] = {{0x32, 0}, {0x33, 1}, {0x41, -1}, {0x20, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const SfcCart& cart = insert_cx4(c.header);
        EXPECT_EQ(cart.cx4_required_config(), c.required);
        // The first ROM chip, which holds the header, reads right from reset.
        EXPECT_TRUE(chunk_matches(0x008000, 0));
        // The second 512 KB reads right from reset only when no configuration is required.
        bool second_half = chunk_matches(lorom_address(0x80000), 0x80000);
        EXPECT_EQ(second_half, c.required < 0);
        // Writing the opposite value (1 - required) must keep the second half wrong.
        if (c.required >= 0) {
            sfc_write_byte(0x007F52, static_cast<std::uint8_t>(1 - c.required));
            EXPECT_FALSE(chunk_matches(lorom_address(0x80000), 0x80000)) << "the other configuration";
        }
        // The dump's first chunk writes the required value before reading. The whole image
        // therefore comes back even after the wrong value was written just above.
        EXPECT_TRUE(dump(SfcMapping::Cx4, 0x100000) == cart.rom());
    }
}

// Each case reads one chunk in a way that breaks the mapping's rules, and must not get the image's
// bytes back.
TEST_F(CartDecoding, MissingRegisterWritesOrWrongBanksReadOtherBytes) {
    struct Case {
        const char* what;
        SfcMapping m;
        std::uint32_t size;
        std::function<bool(CartDecoding&)> reads_right;
    } cases[] = {
        {"LoROM read through HiROM banks", SfcMapping::LoRom, 0x100000,
         [](CartDecoding& t) { return t.chunk_matches(0xC08000, 0x8000); }},
        {"HiROM read through LoROM addresses", SfcMapping::HiRom, 0x100000,
         [](CartDecoding& t) { return t.chunk_matches(lorom_address(0x8000), 0x8000); }},
        {"ExHiROM second 4 MB through $C0", SfcMapping::ExHiRom, 0x600000,
         [](CartDecoding& t) { return t.chunk_matches(0xC00000, 0x400000); }},
        {"Derby Stallion 96 past 2 MB as plain LoROM", SfcMapping::Derby96, 0x300000,
         [](CartDecoding& t) { return t.chunk_matches(0x408000, 0x200000); }},
        {"SPC7110 data ROM before $4834 enables it", SfcMapping::Spc7110, 0x300000,
         [](CartDecoding& t) {
             // Sets a page but never enables the data ROM through $4834.
             sfc_write_byte(0x004833, 0);
             return t.chunk_matches(0xF00000, 0x100000);
         }},
        {"SPC7110 data ROM without the $4833 page", SfcMapping::Spc7110, 0x300000,
         [](CartDecoding& t) {
             // Enables the data ROM but never sets a page, so $F0 must not show the second
             // megabyte.
             sfc_write_byte(0x004834, 0xFF);
             return t.chunk_matches(0xF00000, 0x100000);
         }},
        {"SPC7110 page written to the wrong bank", SfcMapping::Spc7110, 0x300000,
         [](CartDecoding& t) {
             // Bank $40 does not reach the registers, unlike the $80 mirror used in
             // RightRegisterWritesPageTheDataRom.
             sfc_write_byte(0x404834, 0xFF);
             sfc_write_byte(0x404833, 0);
             return t.chunk_matches(0xF00000, 0x100000);
         }},
        {"SDD-1 second MB without the $4804 page", SfcMapping::Sdd1, 0x200000,
         [](CartDecoding& t) { return t.chunk_matches(0xC00000, 0x100000); }},
        {"SDD-1 first MB with a page left from before", SfcMapping::Sdd1, 0x200000,
         [](CartDecoding& t) {
             // With page 1 selected, $C0 no longer shows the first megabyte.
             sfc_write_byte(0x004804, 1);
             return t.chunk_matches(0xC00000, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case inserts a new cartridge, all made with the same seed, before its probe runs.
        insert(c.m, c.size, 0x2000, 5);
        EXPECT_FALSE(c.reads_right(*this));
    }
}

// Page n of the SPC7110 window shows megabyte n + 1. For example, page 3 at $F1:8000 shows image
// offset 0x400000 + 0x18000 = 0x418000.
TEST_F(CartDecoding, RightRegisterWritesPageTheDataRom) {
    insert(SfcMapping::Spc7110, 0x500000, 0, 6);
    sfc_write_byte(0x004834, 0xFF);
    sfc_write_byte(0x004833, 3);
    EXPECT_TRUE(chunk_matches(0xF18000, 0x418000));
    // On SDD-1, page 2 at $C7:0000 shows image offset 2 * 0x100000 + 0x70000 = 0x270000.
    insert(SfcMapping::Sdd1, 0x400000, 0, 6);
    sfc_write_byte(0x804804, 2);  // the registers answer in the mirror banks too
    EXPECT_TRUE(chunk_matches(0xC70000, 0x270000));
}

TEST_F(CartDecoding, SaveRamOfEveryMappingThroughItsSavePair) {
    // Casts each value from 1 through 7 to a mapping, and gives each a 128 KB save so that every
    // bank of both pairs is used.
    for (int type = 1; type <= 7; ++type) {
        auto m = static_cast<SfcMapping>(type);
        SCOPED_TRACE(type);
        SfcCart& cart = insert(m, 0x100000, 0x20000, 11);
        Bytes save = test_image(0x20000, static_cast<std::uint32_t>(type));
        // Writes every 2 KB through the pair, then checks the cart's memory directly. After that
        // it reads everything back through the same addresses.
        for (std::uint32_t offset = 0; offset < save.size(); offset += kSaveChunk)
            sfc_sram_write(save_address(m, offset), save.data() + offset, kSaveChunk);
        EXPECT_TRUE(cart.sram() == save);
        Bytes back(save.size());
        for (std::uint32_t offset = 0; offset < back.size(); offset += kSaveChunk)
            sfc_sram_read(save_address(m, offset), back.data() + offset, kSaveChunk);
        EXPECT_TRUE(back == save);
    }
}

// Each mapping is probed at the other pair's first address: $30:6000 for LoROM, and $70:0000 for
// HiROM and SDD-1.
TEST_F(CartDecoding, SaveRamIsNotWhereTheOtherPairWouldLookForIt) {
    struct Case {
        SfcMapping m;
        std::uint32_t wrong;
    } cases[] = {{SfcMapping::LoRom, 0x306000}, {SfcMapping::HiRom, 0x700000}, {SfcMapping::Sdd1, 0x700000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.m));
        SfcCart& cart = insert(c.m, 0x100000, 0x8000, 3);
        Bytes before = cart.sram();
        Bytes data = test_image(kSaveChunk, 4);
        // A write there must leave the cart's save RAM unchanged.
        sfc_sram_write(c.wrong, data.data(), kSaveChunk);
        EXPECT_TRUE(cart.sram() == before);
        // back starts at zero, so any 0xFF in it must come from the read.
        Bytes back(kSaveChunk, 0);
        sfc_sram_read(c.wrong, back.data(), kSaveChunk);
        EXPECT_EQ(back, Bytes(kSaveChunk, 0xFF));
    }
}

TEST_F(CartDecoding, SaveRamIsOnTheBusWhereTheBoardMapsIt) {
    SfcCart& cart = insert(SfcMapping::LoRom, 0x100000, 0x8000, 3);
    cart.sram() = test_image(0x8000, 8);
    // Offset 0x123 of the save RAM sits at $70:0123, per the LoROM pair.
    EXPECT_EQ(sfc_read_byte(0x700123), cart.sram()[0x123]);
    // $70:7FFF is the last byte of a 32 KB save.
    sfc_write_byte(0x707FFF, 0x3C);
    EXPECT_EQ(cart.sram()[0x7FFF], 0x3C);
    // The ROM's bytes stay where they are.
    EXPECT_TRUE(chunk_matches(0x008000, 0));
}

// With no cartridge, each read returns 0xFF under both firmware numbers.
TEST_F(CartDecoding, EmptySlotReadsAll0xFF) {
    slot_->eject();
    for (int firmware : {319, 400}) {
        SCOPED_TRACE(firmware);
        use_firmware("SFC_L072_FW", firmware);
        Bytes window(8192, 0), chunked(3000, 0), save(100, 0);
        // Reads 8 KB from $00:E000, which runs up to the end of bank $00. An odd-sized read starts
        // one byte into $C0.
        sfc_bus_read(0x00E000, window.data(), 8192);
        sfc_bus_read(0xC00001, chunked.data(), 3000);
        sfc_sram_read(0x700000, save.data(), 100);
        EXPECT_EQ(window, Bytes(8192, 0xFF));
        EXPECT_EQ(chunked, Bytes(3000, 0xFF));
        EXPECT_EQ(save, Bytes(100, 0xFF));
        EXPECT_EQ(sfc_read_byte(0x00FFC9), 0xFF);
    }
}

// Under firmware 100, the ROM is read through read_dump_window.
TEST_F(CartDecoding, HalfWindowShowsOnlyTheSelectedHalf) {
    insert(SfcMapping::HiRom, 0x400000, 0, 2);
    use_firmware("SFC_PCB02_FW", 100);
    // Select the upper half by hand, then read the window where the lower half would be.
    sfc_bus_read(0xC00000, Bytes(1024).data(), 1024);
    Bytes got(kChunk);
    // Window address $40:8000 must then show image offset 0x8000, the bytes at $C0:8000.
    read_dump_window(0x408000, got.data(), kChunk);
    const Bytes& rom = slot_->cart()->rom();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), rom.begin() + 0x008000)) << "upper half: $C0:8000";
    // An address 8 MB or more into the window shows no cartridge bytes.
    read_dump_window(0x800000, got.data(), kChunk);
    EXPECT_EQ(got, Bytes(kChunk, 0xFF)) << "past the end of an 8 MB window";
}

TEST_F(CartDecoding, SlotIsSilentWhileTheBootloaderRuns) {
    insert(SfcMapping::LoRom, 0x100000, 0x2000, 2);
    // Sets the firmware without querying it, unlike use_firmware, so the label change below
    // decides what the query sees.
    slot_->set_firmware("SFC_PCB02_FW", 400);
    emu_.device().label = "BOOT_SFC_V2_400";
    query_sfc_firmware();
    // A bootloader label reports firmware number 0.
    EXPECT_EQ(sfc_firmware_number, 0);
    Bytes got(1024);
    sfc_bus_read(0x008000, got.data(), 1024);
    EXPECT_EQ(got, Bytes(1024, 0xFF));
}

}  // namespace
