// NES slot commands against the emulated NES slot.
#include "nes_fixture.h"

#include <cstring>

namespace {

using emu::Bytes;

// Builds a fresh context keyed with the eight bytes of the given id and compares it byte for byte
// with the global scramble_context. The result is true only when the global holds exactly that key
// schedule.
bool context_keyed_with(const DeviceId& id) {
    BlowfishContext expected;
    bf_set_key(&expected, id.data(), 8);
    return std::memcmp(&expected, &scramble_context, sizeof expected) == 0;
}

// Uses a value-initialised context as the reference. The label test zeroes scramble_context before
// each query, so equality here means the query set no key.
bool context_is_zero() {
    static const BlowfishContext zero{};
    return std::memcmp(&zero, &scramble_context, sizeof zero) == 0;
}

// --- Firmware label ---------------------------------------------------------

struct LabelCase {
    // The firmware label the emulated slot reports.
    const char* label;
    // The build string passed to start. In the cases below it changes the outcome only for GEN
    // labels.
    const char* build;
    int before;  // nes_firmware_number before the query
    // Expected both as the return of query_nes_firmware and as nes_firmware_number afterwards.
    int expected;
    bool keyed;  // the scrambling key was set from device_id
};

// Runs the label test once per LabelCase.
class NesLabel : public NesTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(NesLabel, RulesApplyInTheirOrder) {
    const LabelCase& c = GetParam();
    start(c.label, nrom(), c.build);
    // Presetting the number lets cases that match no rule show that the query leaves it alone. For
    // example, "SFC_PCB02_FW402" with 12 stays 12.
    nes_firmware_number = c.before;
    // Zeroing here means a keyed context can only come from this query, not from the one start
    // ran.
    scramble_context = BlowfishContext{};

    EXPECT_EQ(query_nes_firmware(), c.expected);
    EXPECT_EQ(nes_firmware_number, c.expected);
    EXPECT_EQ(context_keyed_with(device_id), c.keyed);
    // Together with the line above, this also rules out a context keyed with some other id.
    EXPECT_EQ(context_is_zero(), !c.keyed);

    // One label query, its reply read at 8192.
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x01, 0, 0}}));
    // The label reply is read once from Q-DRIVER.DMP: 1024 bytes at offset 8192, after a single
    // 0x01 sector with zero address and length.
    auto reads = reads_of("Q-DRIVER.DMP");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].offset, 8192u);
    EXPECT_EQ(reads[0].count, 1024u);
}

// Worked cases: "NES_PCB02_FW402" takes 402 from character 12, and 402 < 403 keys. "NES_PCB02_FW"
// has no digits, giving 0, which keys. "NES_L072_FW4999" is cut to its twelve characters
// "NES_L072_FW4" and gives 403. GEN builds from 20210926 on give 403.
INSTANTIATE_TEST_SUITE_P(
    Labels, NesLabel,
    ::testing::Values(
        // Only the first twelve characters count.
        LabelCase{"NES_L072_FW4", "20210926", 0, 403, false}, LabelCase{"NES_L072_FW4999", "20000101", 0, 403, false},
        LabelCase{"NES_L072_FW3", "20210926", 17, 17, false},
        // The number from character 12; below 403 it keys the scrambling.
        LabelCase{"NES_PCB02_FW402", "20210926", 0, 402, true}, LabelCase{"NES_PCB02_FW1", "20210926", 500, 1, true},
        LabelCase{"NES_PCB02_FW403", "20210926", 0, 403, false},
        LabelCase{"NES_PCB02_FW500", "20210926", 402, 500, false}, LabelCase{"NES_PCB02_FW", "20210926", 500, 0, true},
        LabelCase{"NES_PCB02_FW401beta", "20210926", 0, 401, true},
        // Digits beyond any 32-bit value saturate rather than wrap.
        LabelCase{"NES_PCB02_FW99999999999", "20210926", 0, 2147483647, false},
        // The build decides for a GEN board; an older build leaves the number.
        LabelCase{"GEN_PCB02_FW100", "20210926", 0, 403, false},
        LabelCase{"GEN_PCB02_FW100", "20211231", 0, 403, false},
        LabelCase{"GEN_PCB02_FW100", "20210925", 402, 402, false},
        LabelCase{"GEN_PCB02_FW100", "20210925", 0, 0, false},
        // Anything else changes nothing.
        LabelCase{"nes_pcb02_fw402", "20210926", 403, 403, false},
        LabelCase{"SFC_PCB02_FW402", "20210926", 12, 12, false}, LabelCase{"", "20210926", 403, 403, false}));

// The key lasts until another old "NES_PCB02_FW" label sets it again: a
// later query of a newer label, or of one that matches nothing, keeps it.
TEST_F(NesTest, ScramblingKeyLastsUntilAnOldLabelSetsItAgain) {
    // Starting with an old label keys the context with the initial device id.
    start("NES_PCB02_FW402", nrom());
    // Copied because device_id changes on the next line.
    const DeviceId first = device_id;
    ASSERT_TRUE(context_keyed_with(first));

    // A different id makes any re-keying visible to context_keyed_with(first).
    emu_.device().id = {{9, 8, 7, 6, 5, 4, 3, 2}};
    // A newer number, an L072 label and an unmatched label: none may replace the key.
    for (const char* label : {"NES_PCB02_FW500", "NES_L072_FW4", "OTHER"}) {
        cart_->firmware_label = label;
        ASSERT_TRUE(open_device());
        query_nes_firmware();
        EXPECT_TRUE(context_keyed_with(first)) << label;
    }
    // An old label keys again, now with the new id.
    cart_->firmware_label = "NES_PCB02_FW300";
    ASSERT_TRUE(open_device());
    EXPECT_EQ(query_nes_firmware(), 300);
    EXPECT_TRUE(context_keyed_with(emu_.device().id));
}

// --- Reads ------------------------------------------------------------------

TEST_F(NesTest, NewFirmwareReadsTheWindowWithNoCommand) {
    // With an L072 label the CPU read needs no command file. DUMP.ROM is read directly with the
    // CPU address as the file offset.
    start("NES_L072_FW403", nrom());
    Bytes got(8192, 0);
    nes_cpu_read(0xE000, got.data(), 8192);
    EXPECT_TRUE(files().empty());
    auto reads = reads_of("DUMP.ROM");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].offset, 0xE000u);
    EXPECT_EQ(reads[0].count, 8192u);
    // The window bytes equal the emulated CPU memory at that address.
    EXPECT_EQ(got, cpu_bytes(0xE000, 8192));
}

// Below 403 each 0x04 sector asks for at most 2048 bytes. So 8192 bytes become four chunks at
// 0xE000, 0xE800, 0xF000 and 0xF800.
TEST_F(NesTest, OldFirmwareReadsInReplyChunksOf2048) {
    start("NES_PCB02_FW402", nrom());
    Bytes got(8192, 0);
    nes_cpu_read(0xE000, got.data(), 8192);
    EXPECT_EQ(sectors(), (std::vector<SentSector>{
                             {0x04, 0xE000, 2048}, {0x04, 0xE800, 2048}, {0x04, 0xF000, 2048}, {0x04, 0xF800, 2048}}));
    // One command file per chunk.
    EXPECT_EQ(files().size(), 4u);
    EXPECT_TRUE(reads_of("DUMP.ROM").empty());
    // Each chunk's reply is read from offset 0 of Q-DRIVER.DMP, unlike the label reply at 8192.
    for (const auto& r : reads_of("Q-DRIVER.DMP")) EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(got, cpu_bytes(0xE000, 8192));
}

// 3000 = 2048 + 952, so the second chunk starts at 0x8000 + 0x800 = 0x8800 and asks for 952.
TEST_F(NesTest, OldFirmwareShortLastChunk) {
    start("NES_PCB02_FW402", nrom());
    Bytes got(3000, 0);
    nes_cpu_read(0x8000, got.data(), 3000);
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x04, 0x8000, 2048}, {0x04, 0x8800, 952}}));
    EXPECT_EQ(got, cpu_bytes(0x8000, 3000));
}

// PPU reads use the same DUMP.ROM window, with the PPU address as the offset; reading 0x0000 to
// 0x2000 yields CHR.
TEST_F(NesTest, NewFirmwarePpuReadUsesTheWindowAtThePpuAddress) {
    start("NES_L072_FW403", nrom());
    Bytes got(0x2000, 0);
    nes_ppu_read(0x0000, got.data(), 0x2000);
    EXPECT_TRUE(files().empty());
    auto reads = reads_of("DUMP.ROM");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(got, cart_->chr());
}

// 0x2400 = 4 × 2048 + 1024, so five 0x07 sectors are sent, the last asking for 1024.
TEST_F(NesTest, OldFirmwarePpuReadSendsPpuReads) {
    start("NES_PCB02_FW402", nrom());
    Bytes got(0x2400, 0);
    nes_ppu_read(0x0000, got.data(), 0x2400);
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x07, 0x0000, 2048},
                                                  {0x07, 0x0800, 2048},
                                                  {0x07, 0x1000, 2048},
                                                  {0x07, 0x1800, 2048},
                                                  {0x07, 0x2000, 1024}}));
    EXPECT_EQ(got, ppu_bytes(0x0000, 0x2400));
    // The first 0x2000 bytes are the cartridge's CHR; the remaining 0x400 come from beyond it in
    // PPU space.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 0x2000), cart_->chr());
}

// --- Block writes and flash data ---------------------------------------------

struct BlockCase {
    int firmware_label_number;  // the slot's label "NES_PCB02_FW<n>"
    std::uint8_t command;
};

// Runs the block test once per BlockCase.
class NesBlock : public NesTest, public ::testing::WithParamInterface<BlockCase> {};

// 1000 bytes: one file of three sectors carrying 498, 498 and 4 data bytes.
// Flash data below 403 has its first 8 data bytes of every sector scrambled,
// the last sector's together with its four zero bytes; the CPU write never.
TEST_P(NesBlock, ThousandBytesAreOneFileOfThreeSectors) {
    const BlockCase& c = GetParam();
    start("NES_PCB02_FW" + std::to_string(c.firmware_label_number), c.command == 0x05 ? nrom() : erased_nrom());
    // Only the flash commands below 403 are scrambled. {402, 0x09} is scrambled, while {500, 0x09}
    // and {402, 0x05} are not.
    const bool scrambled = c.command != 0x05 && c.firmware_label_number < 403;
    const std::uint16_t base = c.command == 0x05 ? 0x6000 : c.command == 0x09 ? 0x8000 : 0x0000;
    const Bytes data = test_image(1000, 9);

    if (c.command == 0x05) nes_cpu_write_block(base, data.data(), 1000);
    if (c.command == 0x09) nes_prg_flash(base, data.data(), 1000);
    if (c.command == 0x0A) nes_chr_flash(base, data.data(), 1000);

    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 3u * kSectorSize);
    // 1000 = 498 + 498 + 4, so the sectors start at base, base + 498 and base + 996.
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{c.command, std::uint16_t(base), 498},
                                                  {c.command, std::uint16_t(base + 498), 498},
                                                  {c.command, std::uint16_t(base + 996), 4}}));
    // The expected scrambling is keyed with the current device id, the same way context_keyed_with
    // keys its context.
    BlowfishContext key;
    bf_set_key(&key, emu_.device().id.data(), 8);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::uint8_t* s = f[0].data() + k * kSectorSize;
        // Every sector carries 498 data bytes except the last, which carries 4. The zero-filled
        // buffer means the last sector's scrambled eight bytes include four zeros.
        const int n = k < 2 ? 498 : 4;
        std::uint8_t expected[498] = {};
        std::memcpy(expected, data.data() + 498 * k, std::size_t(n));
        if (scrambled) {
            // Packs data bytes 0–3 and 4–7 as two little-endian 32-bit words built from 16-bit
            // halves. It encrypts them as one pair and writes them back little-endian.
            std::uint32_t l = le16(expected) | std::uint32_t(le16(expected + 2)) << 16;
            std::uint32_t r = le16(expected + 4) | std::uint32_t(le16(expected + 6)) << 16;
            bf_encrypt_pair(&key, &l, &r);
            for (int i = 0; i < 4; ++i) {
                expected[i] = std::uint8_t(l >> (8 * i));
                expected[4 + i] = std::uint8_t(r >> (8 * i));
            }
        }
        // Data starts at byte 12, and 12 + 498 = 510, so the whole data area, padding included, is
        // compared.
        EXPECT_EQ(0, std::memcmp(s + 12, expected, 498));
        // These header bytes must be zero in every sector.
        for (int i : {3, 6, 7, 10, 11}) EXPECT_EQ(s[i], 0) << "byte " << i;
    }

    // The slot undoes the scrambling: the cartridge holds the plain data.
    const Bytes& memory = c.command == 0x05 ? cart_->prg_ram() : c.command == 0x09 ? cart_->prg() : cart_->chr();
    // All seven cases end with the plain 1000 bytes in the addressed memory.
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 1000), data);
}

// Each command is covered on both sides of 403, with 500 added for PRG flash.
INSTANTIATE_TEST_SUITE_P(Blocks, NesBlock,
                         ::testing::Values(BlockCase{402, 0x05}, BlockCase{403, 0x05}, BlockCase{402, 0x09},
                                           BlockCase{403, 0x09}, BlockCase{500, 0x09}, BlockCase{402, 0x0A},
                                           BlockCase{403, 0x0A}));

TEST_F(NesTest, FlashDataFollowsTheBanksAndSpansSectorsExactly) {
    // 498 bytes fill one sector; 499 start a second of one byte.
    start("NES_PCB02_FW402", erased_nrom());
    const Bytes data = test_image(499, 4);
    // 498 bytes fill one sector exactly, so this call sends one file of one sector.
    nes_prg_flash(0xC000, data.data(), 498);
    nes_prg_flash(0xD000, data.data(), 499);
    // The 499th byte spills into a second sector at 0xD000 + 498 = 0xD1F2.
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x09, 0xC000, 498}, {0x09, 0xD000, 498}, {0x09, 0xD1F2, 1}}));
    // One file per call, even though the three sectors are split between two calls.
    EXPECT_EQ(files().size(), 2u);
    EXPECT_EQ(cpu_bytes(0xC000, 498), Bytes(data.begin(), data.begin() + 498));
    EXPECT_EQ(cpu_bytes(0xD000, 499), data);
}

TEST_F(NesTest, NothingToWriteSendsNoFile) {
    start("NES_PCB02_FW402", erased_nrom());
    std::uint8_t byte = 0;
    // With a length of zero, neither the block write nor the flash sends a file.
    nes_cpu_write_block(0x6000, &byte, 0);
    nes_prg_flash(0x8000, &byte, 0);
    EXPECT_TRUE(files().empty());
}

// --- Flash configuration and status -----------------------------------------

TEST_F(NesTest, FlashConfigurationSendsTheLow16BitsOfEachValue) {
    start("NES_L072_FW403", nrom());
    // Only the low 16 bits are kept: 0x15555 becomes 0x5555 and -1 becomes 0xFFFF.
    nes_flash_configure(0x15555, 0x2AAA, -1, 0x10);
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    // Class, command and the four values; every other parameter byte zero.
    Bytes expected(510, 0);
    // Byte 1 holds class 0x0E and byte 2 holds command 0x0B, the pair the lost-command test also
    // targets.
    expected[1] = 0x0E;
    expected[2] = 0x0B;
    // The four values go little-endian at offsets 12, 16, 20 and 24, four bytes apart.
    for (auto [at, v] : {std::pair{12, 0x5555}, {16, 0x2AAA}, {20, 0xFFFF}, {24, 0x0010}}) {
        expected[std::size_t(at)] = std::uint8_t(v);
        expected[std::size_t(at) + 1] = std::uint8_t(v >> 8);
    }
    // Byte 0 is left out of the comparison; bytes 1 to 509 must match.
    EXPECT_EQ(Bytes(f[0].begin() + 1, f[0].begin() + 510), Bytes(expected.begin() + 1, expected.end()));
    // The cartridge receives the truncated values, not the arguments as given.
    EXPECT_EQ(cart_->flash_configuration(), (std::array<std::uint16_t, 4>{0x5555, 0x2AAA, 0xFFFF, 0x0010}));
}

TEST_F(NesTest, StatusByteTellsTheMirroring) {
    start("NES_L072_FW403", nrom());  // vertical
    cart_->status_high = 3;
    // The high nibble follows status_high and the low nibble the mirroring: 3 with vertical gives
    // 0x3A, and 0 gives 0x0A.
    EXPECT_EQ(nes_status(), 0x3A);
    // A 0x12 sector with zero address and length, whose 1024-byte reply is read from offset 0.
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x12, 0, 0}}));
    auto reads = reads_of("Q-DRIVER.DMP");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[0].count, 1024u);

    cart_->status_high = 0;
    EXPECT_EQ(nes_status(), 0x0A);
}

TEST_F(NesTest, StatusIsZeroWhenNoReplyArrives) {
    auto cart = nrom();
    cart.mirroring = emu::NesMirroring::Horizontal;
    start("NES_L072_FW403", cart);
    // Horizontal mirroring gives a low nibble of 0xB.
    EXPECT_EQ(nes_status(), 0x0B);
    emu_.device().reply_limit = 0;
    // With no reply, the result is 0 rather than the previous 0x0B.
    EXPECT_EQ(nes_status(), 0);
}

// --- Batched writes and read -------------------------------------------------

TEST_F(NesTest, BatchedWritesReachTheCartridgeBeforeTheRead) {
    start("NES_L072_FW403", uxrom());
    const std::uint16_t addresses[] = {0x8000};
    const std::uint8_t values[] = {5};
    Bytes got(16, 0);
    // One write of 5 to 0x8000, then a 16-byte read at 0x8000, all in one command.
    nes_batched_access(0x8000, got.data(), 16, addresses, values, 1);

    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    const std::uint8_t* s = f[0].data();
    // Byte 2 holds the command, byte 3 the entry count, bytes 4–5 the read address and bytes 8–9
    // the length.
    EXPECT_EQ(s[2], 0x13);
    EXPECT_EQ(s[3], 1);
    EXPECT_EQ(le16(s + 4), 0x8000);
    EXPECT_EQ(le16(s + 8), 16);
    // Each entry takes four bytes: the address little-endian, the value, then a zero.
    EXPECT_EQ((Bytes{s[12], s[13], s[14], s[15]}), (Bytes{0x00, 0x80, 5, 0}));
    // On UxROM the write of 5 selects 16 KiB bank 5, so the read returns PRG from 5 × 0x4000.
    EXPECT_EQ(got, Bytes(cart_->prg().begin() + 5 * 0x4000, cart_->prg().begin() + 5 * 0x4000 + 16));
    // The write reaches the cartridge bus before the read.
    EXPECT_EQ(cart_->bus(), (std::vector<emu::NesBusOp>{{emu::NesBusOp::CpuWrite, 0x8000, 1, 5},
                                                        {emu::NesBusOp::CpuRead, 0x8000, 16, 0}}));
}

// Of 130 entries only 124 fit: 12 + 124 × 4 = 508, which leaves bytes 508 and 509 zero.
TEST_F(NesTest, BatchedAccessSendsAt124Entries) {
    start("NES_L072_FW403", uxrom());
    std::vector<std::uint16_t> addresses;
    std::vector<std::uint8_t> values;
    for (int k = 0; k < 130; ++k) {
        addresses.push_back(std::uint16_t(0x8000 + k));
        values.push_back(std::uint8_t(k));
    }
    Bytes got(4, 0);
    nes_batched_access(0xC000, got.data(), 4, addresses.data(), values.data(), 130);
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    const std::uint8_t* s = f[0].data();
    EXPECT_EQ(s[3], 124);
    for (int k = 0; k < 124; ++k) {
        EXPECT_EQ(le16(s + 12 + 4 * k), 0x8000 + k);
        EXPECT_EQ(s[14 + 4 * k], k);
        EXPECT_EQ(s[15 + 4 * k], 0);
    }
    EXPECT_EQ(s[508], 0);
    EXPECT_EQ(s[509], 0);
    // The last write the cartridge saw is the 124th.
    ASSERT_EQ(cart_->bus().size(), 125u);
    EXPECT_EQ(cart_->bus()[123], (emu::NesBusOp{emu::NesBusOp::CpuWrite, 0x8000 + 123, 1, 123}));
}

TEST_F(NesTest, BatchedAccessOfLengthZeroReadsNothing) {
    start("NES_L072_FW403", uxrom());
    const std::uint16_t addresses[] = {0x8000, 0x9000};
    const std::uint8_t values[] = {1, 2};
    std::uint8_t untouched[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    nes_batched_access(0x8000, untouched, 0, addresses, values, 2);
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    // The two writes are still sent, with the length field holding 1.
    EXPECT_EQ(f[0][3], 2);
    EXPECT_EQ(le16(f[0].data() + 8), 1);
    // No reply is read, and the 0xAB buffer stays untouched.
    EXPECT_TRUE(reads_of("Q-DRIVER.DMP").empty());
    EXPECT_EQ(untouched[0], 0xAB);
    // The last write, 2 to 0x9000, selects bank 2, which the CPU window now shows.
    EXPECT_EQ(cpu_bytes(0x8000, 4), Bytes(cart_->prg().begin() + 2 * 0x4000, cart_->prg().begin() + 2 * 0x4000 + 4));
}

TEST_F(NesTest, LongBatchedReadRepeatsTheEntriesInEverySector) {
    start("NES_PCB02_FW402", uxrom());
    const std::uint16_t addresses[] = {0xFFFF};
    const std::uint8_t values[] = {6};
    Bytes got(3000, 0);
    // At 402 the 3000-byte read splits into 2048 and 952 (at 0x8800), each chunk in its own file.
    nes_batched_access(0x8000, got.data(), 3000, addresses, values, 1);
    auto f = files();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x13, 0x8000, 2048}, {0x13, 0x8800, 952}}));
    // OR-ing the two memcmp results gives zero only if the entry count at byte 3 and bytes 10–509
    // match the first file.
    for (const auto& file : f)
        EXPECT_EQ(
            0, std::memcmp(file.data() + 3, f[0].data() + 3, 1) | std::memcmp(file.data() + 10, f[0].data() + 10, 500));
    // Bank 6 was selected by the write to 0xFFFF before the reads.
    EXPECT_EQ(got, Bytes(cart_->prg().begin() + 6 * 0x4000, cart_->prg().begin() + 6 * 0x4000 + 3000));
}

// --- Lost commands ------------------------------------------------------------

// The slot commands give their callers no outcome: each notes in the slot's
// record a command file not written whole or a reply not read whole, and only
// a clear forgets it. A read whose command never went out takes nothing from
// the reply file, which still holds an earlier answer.
TEST_F(NesTest, ALostCommandOrReplyIsNotedUntilCleared) {
    // One Op per slot command. BatchAlone is a batched access of length zero, which sends only
    // writes.
    enum Op { Label, CpuRead, PpuRead, BlockWrite, PrgFlash, ChrFlash, Configure, Status, Batch, BatchAlone, PpuWrite };
    enum Fault { None, LostFile, LostReply };
    struct Case {
        Op op;
        std::uint8_t command;
        Fault fault;
    } cases[] = {
        {Label, 0x01, None},          {Label, 0x01, LostFile},      {Label, 0x01, LostReply},
        {CpuRead, 0x04, None},        {CpuRead, 0x04, LostFile},    {CpuRead, 0x04, LostReply},
        {PpuRead, 0x07, LostFile},    {PpuRead, 0x07, LostReply},   {BlockWrite, 0x05, None},
        {BlockWrite, 0x05, LostFile}, {PrgFlash, 0x09, LostFile},   {ChrFlash, 0x0A, LostFile},
        {Configure, 0x0B, LostFile},  {Status, 0x12, None},         {Status, 0x12, LostFile},
        {Status, 0x12, LostReply},    {Batch, 0x13, None},          {Batch, 0x13, LostFile},
        {Batch, 0x13, LostReply},     {BatchAlone, 0x13, LostFile}, {PpuWrite, 0x08, LostFile},
    };
    // An old label, so that reads go through commands and the reply file.
    start("NES_PCB02_FW402", nrom());
    const std::uint16_t addresses[] = {0x8000};
    const std::uint8_t values[] = {1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " fault " << c.fault);
        // An earlier answer in the reply file, which a read must not take.
        EXPECT_EQ(nes_status(), 0x0A);
        // Clearing first makes the record reflect only the current case.
        nes_clear_command_lost();
        // The loss is aimed at class 0x0E with this case's command byte.
        if (c.fault == LostFile) emu_.device().lose_command = {0x0E, c.command, 1};
        if (c.fault == LostReply) emu_.device().lose_reply = {0x0E, c.command, 1};
        // The 0xAB fill shows whether a read copied anything into the buffer.
        Bytes data(16, 0xAB);
        switch (c.op) {
            case Label: query_nes_firmware(); break;
            case CpuRead: nes_cpu_read(0x8000, data.data(), 16); break;
            case PpuRead: nes_ppu_read(0x0000, data.data(), 16); break;
            case BlockWrite: nes_cpu_write_block(0x6000, data.data(), 16); break;
            case PrgFlash: nes_prg_flash(0x8000, data.data(), 16); break;
            case ChrFlash: nes_chr_flash(0x0000, data.data(), 16); break;
            case Configure: nes_flash_configure(1, 2, 3, 4); break;
            case Status: nes_status(); break;
            case Batch: nes_batched_access(0x8000, data.data(), 16, addresses, values, 1); break;
            case BatchAlone: nes_batched_access(0x8000, data.data(), 0, addresses, values, 1); break;
            case PpuWrite:
                queue_write(0x2000, 1);
                flush_as_ppu_writes();
                break;
        }
        // The expected record: kNesLostFile for a lost file, kNesLostReply for a lost reply, 0
        // otherwise.
        const unsigned noted = c.fault == LostFile ? kNesLostFile : c.fault == LostReply ? kNesLostReply : 0u;
        EXPECT_EQ(nes_command_losses(), noted);
        EXPECT_EQ(nes_command_lost(), noted != 0);
        if (c.fault != None) {
            // Confirms the emulated device really dropped the file or reply, so the case checked
            // what it meant to.
            EXPECT_TRUE(c.fault == LostFile ? emu_.device().lose_command.lost : emu_.device().lose_reply.lost);
        }
        // A read whose command never went out must not copy the earlier status reply into the
        // buffer.
        if (c.fault == LostFile && (c.op == CpuRead || c.op == PpuRead || c.op == Batch)) {
            EXPECT_EQ(data, Bytes(16, 0xAB));
        }
        // The faults are reset so that the status query below is answered.
        emu_.device().lose_command = {};
        emu_.device().lose_reply = {};
        // A command answered afterwards does not clear the record.
        EXPECT_EQ(nes_status(), 0x0A);
        EXPECT_EQ(nes_command_losses(), noted);
    }
    nes_clear_command_lost();
    EXPECT_FALSE(nes_command_lost());
}

// Without the query the reply file holds the device's own block at 8192,
// whose label may look like a slot firmware's: it is not read, and the
// number stays as an earlier query left it.
TEST_F(NesTest, ALabelQueryThatNeverWentOutReadsNoReply) {
    // A GEN label in the device's own block, which the GEN rule could act on if it were read.
    emu_.device().label = "GEN_PCB02_FW100";
    start("NES_PCB02_FW402", nrom());
    ASSERT_EQ(nes_firmware_number, 402);
    // Only the 0x01 label command is lost.
    emu_.device().lose_command = {0x0E, 0x01, 1};
    // The query returns the 402 that start left.
    EXPECT_EQ(query_nes_firmware(), 402);
    EXPECT_TRUE(emu_.device().lose_command.lost);
    EXPECT_TRUE(reads_of("Q-DRIVER.DMP").empty());
    nes_clear_command_lost();
}

}  // namespace
