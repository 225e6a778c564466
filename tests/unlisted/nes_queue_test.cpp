// The register-write queue and its flushes against the emulated NES slot.
#include "nes_fixture.h"

#include <cstring>

namespace {

using emu::Bytes;
using Op = emu::NesBusOp;

// In these tests kNew stands for slot firmware 403 or later and kOld for firmware below 403.
constexpr const char* kNew = "NES_L072_FW403";
constexpr const char* kOld = "NES_PCB02_FW402";

class NesQueue : public NesTest {
protected:
    // The cpu_write native's pairing: queue each pair, then the write-through flush.
    void cpu_write(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> pairs) {
        // flush_if_write_through sends the queue only in mode 0; in a deferred mode the pairs stay
        // queued until a flush that reads.
        for (auto [a, v] : pairs) queue_write(a, v);
        flush_if_write_through();
    }
    // The n-th 16 KB bank of PRG, cut to length bytes; bank(3, 8) is PRG 0xC000..0xC007.
    Bytes bank(std::size_t n, std::size_t length) {
        return Bytes(cart_->prg().begin() + long(n * 0x4000), cart_->prg().begin() + long(n * 0x4000 + length));
    }
    // The write entries of a batched sector.
    static std::vector<std::pair<std::uint16_t, std::uint8_t>> entries(const Bytes& sector) {
        std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
        // Byte 3 of a batch sector holds the entry count; entry k takes 4 bytes from offset 12, a
        // little-endian address then the value, so entry 2 has its address at 18-19 and its value
        // at 20.
        for (int k = 0; k < sector[3]; ++k) out.emplace_back(le16(&sector[12 + 4 * k]), sector[14 + 4 * k]);
        return out;
    }
};

using Pairs = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// Below 403 each pair goes out as its own command 0x05 file of length 1; the last write selects
// UxROM bank 3, which then shows at 0x8000.
TEST_F(NesQueue, WriteThroughBelow403SendsOneCpuWriteFilePerPair) {
    start(kOld, uxrom());
    cpu_write({{0x8000, 1}, {0x9000, 2}, {0xA000, 3}});
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x05, 0x8000, 1}, {0x05, 0x9000, 1}, {0x05, 0xA000, 1}}));
    auto f = files();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[2][12], 3);
    EXPECT_EQ(write_queue.count, 0);
    EXPECT_EQ(cpu_bytes(0x8000, 8), bank(3, 8));
}

// From 403 the three pairs travel as one 0x13 batch, and nothing is read back for it.
TEST_F(NesQueue, WriteThroughFrom403SendsOneBatchWithoutReply) {
    start(kNew, uxrom());
    cpu_write({{0x8000, 1}, {0x9000, 2}, {0xA000, 3}});
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][2], 0x13);
    EXPECT_EQ(entries(f[0]), (Pairs{{0x8000, 1}, {0x9000, 2}, {0xA000, 3}}));
    EXPECT_EQ(le16(&f[0][8]), 1);
    EXPECT_TRUE(reads_of("Q-DRIVER.DMP").empty());
    EXPECT_EQ(write_queue.count, 0);
    EXPECT_EQ(cpu_bytes(0x8000, 8), bank(3, 8));
}

// At 403 even an empty queue produces a batch, with a count of 0.
TEST_F(NesQueue, EmptyWriteThroughFlushFrom403StillSendsAnEmptyBatch) {
    start(kNew, uxrom());
    flush_if_write_through();
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][2], 0x13);
    EXPECT_EQ(f[0][3], 0);
    EXPECT_EQ(le16(&f[0][8]), 1);
}

// Below 403 none of the three flushes sends a file when nothing is queued.
TEST_F(NesQueue, EmptyFlushesBelow403SendNothing) {
    start(kOld, uxrom());
    flush_if_write_through();
    flush_as_ppu_writes();
    flush_as_flash_writes();
    EXPECT_TRUE(files().empty());
}

// Mode 1 at 403: the writes wait and travel with the read in one sector,
// reaching the cartridge right before it.
TEST_F(NesQueue, DeferredWritesFrom403RideWithTheRead) {
    start(kNew, uxrom());
    set_queue_mode(1);
    cpu_write({{0x8000, 4}, {0x8001, 5}, {0x8002, 6}});
    // Mode 1 holds back the write-through flush, so all three pairs wait in the queue.
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(write_queue.count, 3);

    Bytes got(16, 0);
    flush_then_cpu_read(0x8000, got.data(), 16);
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x13, 0x8000, 16}}));
    EXPECT_EQ(entries(f[0]), (Pairs{{0x8000, 4}, {0x8001, 5}, {0x8002, 6}}));
    // The last deferred write selected bank 6 before the read, so the read returns bank 6.
    EXPECT_EQ(got, bank(6, 16));
    EXPECT_EQ(write_queue.count, 0);
    EXPECT_EQ(cart_->bus(), (std::vector<Op>{{Op::CpuWrite, 0x8000, 1, 4},
                                             {Op::CpuWrite, 0x8001, 1, 5},
                                             {Op::CpuWrite, 0x8002, 1, 6},
                                             {Op::CpuRead, 0x8000, 16, 0}}));
}

// single is the command of each deferred write below 403.
struct DeferredCase {
    std::uint8_t mode;
    std::uint8_t single;  // the command of each deferred write below 403
};

class NesDeferredOld : public NesQueue, public ::testing::WithParamInterface<DeferredCase> {};

// Below 403 the deferred writes go out one file each before the plain read.
TEST_P(NesDeferredOld, WritesThenPlainRead) {
    start(kOld, uxrom());
    set_queue_mode(GetParam().mode);
    cpu_write({{0x8000, 2}, {0xC000, 7}});
    EXPECT_TRUE(files().empty());
    Bytes got(16, 0);
    flush_then_cpu_read(0x8010, got.data(), 16);
    const std::uint8_t c = GetParam().single;
    // Modes 1 and 9 send the writes as 0x05 and mode 2 as 0x0D, then the read goes out as a plain
    // 0x04.
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{c, 0x8000, 1}, {c, 0xC000, 1}, {0x04, 0x8010, 16}}));
    const Bytes b7 = bank(7, 0x20);
    // The 0xC000 write of 7 came last, so the read at 0x8010 sees bank 7 from offset 0x10.
    EXPECT_EQ(got, Bytes(b7.begin() + 0x10, b7.end()));
    EXPECT_EQ(write_queue.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NesDeferredOld,
                         ::testing::Values(DeferredCase{1, 0x05}, DeferredCase{2, 0x0D}, DeferredCase{9, 0x05}));

TEST_F(NesQueue, PlainReadInWriteThroughModeLeavesTheQueue) {
    start(kNew, uxrom());
    queue_write(0x8000, 1);  // queued, not yet flushed
    Bytes got(4, 0);
    // In mode 0 a read does not flush: no file is sent, the pending write stays queued and only
    // the DUMP.ROM window is read.
    flush_then_cpu_read(0xC000, got.data(), 4);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(reads_of("DUMP.ROM").size(), 1u);
    EXPECT_EQ(write_queue.count, 1);
    EXPECT_EQ(got, cpu_bytes(0xC000, 4));
}

// From 403 a deferred PPU read is the same batch: the window's low 16 KB show
// PPU space, so the read still sees CHR.
TEST_F(NesQueue, DeferredPpuReadFrom403IsTheSameBatch) {
    auto cart = nrom();
    cart.mapper = emu::NesMapper::Cnrom;
    cart.chr = test_image(0x8000, 5);
    start(kNew, cart);
    set_queue_mode(1);
    // CNROM's write of 2 selects the third 8 KB CHR bank, so PPU 0x0100 maps to CHR 2 * 0x2000 +
    // 0x100 = 0x4100.
    cpu_write({{0x8000, 2}});
    Bytes got(32, 0);
    flush_then_ppu_read(0x0100, got.data(), 32);
    auto f = files();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x13, 0x0100, 32}}));
    EXPECT_EQ(got, Bytes(cart_->chr().begin() + 0x4100, cart_->chr().begin() + 0x4120));
    EXPECT_EQ(write_queue.count, 0);
}

TEST_F(NesQueue, DeferredPpuReadBelow403SendsWritesThenPpuRead) {
    auto cart = nrom();
    cart.mapper = emu::NesMapper::Cnrom;
    cart.chr = test_image(0x8000, 5);
    start(kOld, cart);
    set_queue_mode(2);
    cpu_write({{0x8000, 3}});
    Bytes got(32, 0);
    flush_then_ppu_read(0x0100, got.data(), 32);
    // Below 403 a mode 2 write goes out as 0x0D and the PPU read as 0x07; the write of 3 gives CHR
    // offset 0x6100.
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x0D, 0x8000, 1}, {0x07, 0x0100, 32}}));
    EXPECT_EQ(got, Bytes(cart_->chr().begin() + 0x6100, cart_->chr().begin() + 0x6120));
    EXPECT_EQ(write_queue.count, 0);
}

class NesSinglesFlush : public NesQueue, public ::testing::WithParamInterface<const char*> {};

// The PPU and flash flushes ignore the mode and the firmware.
TEST_P(NesSinglesFlush, PpuAndFlashFlushesSendSinglesAtOnce) {
    start(GetParam(), erased_nrom());
    set_queue_mode(1);
    // Even in mode 1, both firmware send each PPU pair at once as a one-byte 0x08 command.
    queue_write(0x2000, 0x11);
    queue_write(0x23FF, 0x22);
    flush_as_ppu_writes();
    EXPECT_EQ(sectors(), (std::vector<SentSector>{{0x08, 0x2000, 1}, {0x08, 0x23FF, 1}}));
    EXPECT_EQ(cart_->ppu_peek(0x2000), 0x11);
    EXPECT_EQ(cart_->ppu_peek(0x23FF), 0x22);
    EXPECT_EQ(write_queue.count, 0);
    emu_.clear_log();

    // A JEDEC byte program through flash-mode writes.
    for (auto [a, v] : Pairs{{0x8555, 0xAA}, {0x82AA, 0x55}, {0x8555, 0xA0}, {0x9234, 0x5A}}) queue_write(a, v);
    // Flash-mode writes go out as one-byte 0x06 commands in queue order, so the byte programme
    // sequence reaches the chip intact.
    flush_as_flash_writes();
    EXPECT_EQ(sectors(),
              (std::vector<SentSector>{{0x06, 0x8555, 1}, {0x06, 0x82AA, 1}, {0x06, 0x8555, 1}, {0x06, 0x9234, 1}}));
    EXPECT_EQ(cart_->cpu_peek(0x9234), 0x5A);
    EXPECT_EQ(write_queue.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, NesSinglesFlush, ::testing::Values(kNew, kOld));

struct FullCase {
    const char* label;
    std::uint8_t mode;
    std::uint8_t single;  // 0: one batch
};

// Adds 8 KB of PRG RAM at 0x6000, so the 124 queued writes land somewhere they can be read back.
emu::NesCartridge uxrom_with_ram() {
    auto c = uxrom();
    c.prg_ram_size = 0x2000;
    return c;
}

class NesFullQueue : public NesQueue, public ::testing::WithParamInterface<FullCase> {};

// The 125th pair sends the 124 waiting ones first, in the mode's own form
// without a read, and starts a new queue with itself.
TEST_P(NesFullQueue, The125thPairFlushesThe124First) {
    const FullCase& c = GetParam();
    start(c.label, uxrom_with_ram());
    set_queue_mode(c.mode);
    // 124 pairs fill the queue without sending anything.
    for (int k = 0; k < 124; ++k) queue_write(std::uint16_t(0x6000 + k), std::uint8_t(k));
    EXPECT_TRUE(files().empty());
    queue_write(0x8000, 0xEE);

    auto f = files();
    if (c.single == 0) {
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0][2], 0x13);
        EXPECT_EQ(f[0][3], 124);
        EXPECT_EQ(le16(&f[0][8]), 1);
        EXPECT_TRUE(reads_of("Q-DRIVER.DMP").empty());
    } else {
        ASSERT_EQ(f.size(), 124u);
        auto s = sectors();
        for (int k = 0; k < 124; ++k)
            EXPECT_EQ(s[std::size_t(k)], (SentSector{c.single, std::uint16_t(0x6000 + k), 1}));
    }
    // After the flush the queue holds only the 125th pair, at index 0.
    EXPECT_EQ(write_queue.count, 1);
    EXPECT_EQ(write_queue.addresses[0], 0x8000);
    EXPECT_EQ(write_queue.values[0], 0xEE);
    // The 124 writes reached the cartridge (its PRG RAM here), the 125th not yet.
    Bytes expected;
    for (int k = 0; k < 124; ++k) expected.push_back(std::uint8_t(k));
    EXPECT_EQ(Bytes(cart_->prg_ram().begin(), cart_->prg_ram().begin() + 124), expected);
}

// Below 403 modes 0 and 1 flush as 0x05 singles and mode 2 as 0x0D; from 403 every mode sends one
// 0x13 batch of 124 entries.
INSTANTIATE_TEST_SUITE_P(ModesAndFirmware, NesFullQueue,
                         ::testing::Values(FullCase{kOld, 0, 0x05}, FullCase{kOld, 1, 0x05}, FullCase{kOld, 2, 0x0D},
                                           FullCase{kNew, 0, 0}, FullCase{kNew, 1, 0}, FullCase{kNew, 2, 0}));

// A ppu_write of more than 124 pairs: the first 124 go out in the CPU form.
TEST_F(NesQueue, OverlongPpuWriteSendsItsFirst124AsCpuWrites) {
    start(kOld, nrom());
    // Queueing the 125th pair flushes the first 124 in the CPU form, 0x05 below 403; only the last
    // two reach flush_as_ppu_writes and go out as 0x08.
    for (int k = 0; k < 126; ++k) queue_write(std::uint16_t(0x2000 + k), std::uint8_t(k));
    flush_as_ppu_writes();
    auto s = sectors();
    ASSERT_EQ(s.size(), 126u);
    EXPECT_EQ(s[123], (SentSector{0x05, 0x2000 + 123, 1}));
    EXPECT_EQ(s[124], (SentSector{0x08, 0x2000 + 124, 1}));
    EXPECT_EQ(s[125], (SentSector{0x08, 0x2000 + 125, 1}));
}

struct ModeCase {
    std::uint8_t from;
    std::uint8_t value;
    std::uint8_t expected;
};

// No cartridge is needed: the test works directly on the global write_queue.
class NesQueueMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NesQueueMode, TwoAndAboveOnlyFromWriteThrough) {
    write_queue = WriteQueue{};
    write_queue.queue_mode = GetParam().from;
    set_queue_mode(GetParam().value);
    // Modes 0 and 1 are always taken; 2 and above are taken only while in mode 0, otherwise the
    // old mode stays (from 1, a 2 keeps 1; from 2, a 7 keeps 2).
    EXPECT_EQ(write_queue.queue_mode, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, NesQueueMode,
                         ::testing::Values(ModeCase{0, 1, 1}, ModeCase{1, 0, 0}, ModeCase{0, 2, 2}, ModeCase{1, 2, 1},
                                           ModeCase{2, 0, 0}, ModeCase{2, 1, 1}, ModeCase{2, 7, 2},
                                           ModeCase{0, 255, 255}));

}  // namespace
