// Every NES slot command and register-write flush, byte for byte: a table of
// calls and the command files they must write. Flash data goes out plain
// here (firmware 403); its scrambling below 403 has tests of its own.
#include "nes_fixture.h"
#include "tests/device/expected_sectors.h"

#include <functional>
#include <string>

namespace {

using expected::File;
using expected::Run;

// The two labels select the newer and older slot firmware; each table row names the one its call
// is run against.
constexpr const char* kNew = "NES_L072_FW403";
constexpr const char* kOld = "NES_PCB02_FW402";

// Each row holds the call under test, which gets the shared data buffer, and every command file
// that call must write, in order.
struct Case {
    std::string name;
    const char* label;  // the slot firmware label
    std::function<void(const emu::Bytes& data)> call;
    std::vector<File> files;
};

// The table is a function-local static so INSTANTIATE_TEST_SUITE_P can read its size at
// registration and each test can pick its row by index.
const std::vector<Case>& cases() {
    // In the expected files, multi-byte fields are written low byte first; for example, address
    // 0x8000 at offset 4 appears as {0x00, 0x80}.
    static const std::vector<Case> table = {
        {"firmware label", kNew, [](const emu::Bytes&) { query_nes_firmware(); }, {{{0x0E, 0x01}}}},
        {"cpu read in two chunks",
         kOld,
         [](const emu::Bytes&) {
             emu::Bytes out(3000);
             // 3000 bytes do not fit in one file: the first file asks for 0x0800 (2048) bytes at
             // 0x8000, the second for 0x03B8 (952) bytes at 0x8800, and 2048 + 952 = 3000.
             nes_cpu_read(0x8000, out.data(), 3000);
         },
         {{{0x0E, 0x04, {{4, {0x00, 0x80}}, {8, {0x00, 0x08}}}}},
          {{0x0E, 0x04, {{4, {0x00, 0x88}}, {8, {0xB8, 0x03}}}}}}},
        {"ppu read",
         kOld,
         [](const emu::Bytes&) {
             emu::Bytes out(16);
             // Sixteen bytes fit in a single 0x07 file, with length {16, 0}.
             nes_ppu_read(0x0100, out.data(), 16);
         },
         {{{0x0E, 0x07, {{4, {0x00, 0x01}}, {8, {16, 0}}}}}}},
        {"cpu block write: one file, a full sector and a short one",
         kOld,
         [](const emu::Bytes& data) { nes_cpu_write_block(0x6000, data.data(), 500); },
         {{{0x0E, 0x05, {{4, {0x00, 0x60}}, {8, {0xF2, 0x01}}}, {Run{12, 0, 498}}},
           {0x0E, 0x05, {{4, {0xF2, 0x61}}, {8, {2, 0}}}, {Run{12, 498, 2}}}}}},
        {"prg flash data",
         kNew,
         [](const emu::Bytes& data) { nes_prg_flash(0x8000, data.data(), 500); },
         {{{0x0E, 0x09, {{4, {0x00, 0x80}}, {8, {0xF2, 0x01}}}, {Run{12, 0, 498}}},
           {0x0E, 0x09, {{4, {0xF2, 0x81}}, {8, {2, 0}}}, {Run{12, 498, 2}}}}}},
        {"chr flash data",
         kNew,
         [](const emu::Bytes& data) { nes_chr_flash(0x0010, data.data(), 10); },
         {{{0x0E, 0x0A, {{4, {0x10, 0x00}}, {8, {10, 0}}}, {Run{12, 0, 10}}}}}},
        {"flash configuration",
         kNew,
         [](const emu::Bytes&) { nes_flash_configure(0x15555, 0x2AAA, -1, 0x10); },
         {{{0x0E, 0x0B, {{12, {0x55, 0x55}}, {16, {0xAA, 0x2A}}, {20, {0xFF, 0xFF}}, {24, {0x10, 0x00}}}}}}},
        {"status", kNew, [](const emu::Bytes&) { nes_status(); }, {{{0x0E, 0x12}}}},
        {"batched writes and a read in two chunks",
         kOld,
         [](const emu::Bytes&) {
             const std::uint16_t addresses[] = {0x8000, 0xA001};
             const std::uint8_t values[] = {5, 6};
             emu::Bytes out(3000);
             // The read splits exactly as in the plain CPU read; both files repeat the count 2 at
             // offset 3 and both three-byte write entries at offsets 12 and 16.
             nes_batched_access(0x8000, out.data(), 3000, addresses, values, 2);
         },
         {{{0x0E,
            0x13,
            {{3, {2}}, {4, {0x00, 0x80}}, {8, {0x00, 0x08}}, {12, {0x00, 0x80, 5}}, {16, {0x01, 0xA0, 6}}}}},
          {{0x0E,
            0x13,
            {{3, {2}}, {4, {0x00, 0x88}}, {8, {0xB8, 0x03}}, {12, {0x00, 0x80, 5}}, {16, {0x01, 0xA0, 6}}}}}}},
        // Without a read the address stays zero and the length is 1.
        {"batched writes alone",
         kNew,
         [](const emu::Bytes&) {
             const std::uint16_t addresses[] = {0x8000};
             const std::uint8_t values[] = {7};
             nes_batched_access(0x8000, nullptr, 0, addresses, values, 1);
         },
         {{{0x0E, 0x13, {{3, {1}}, {8, {1, 0}}, {12, {0x00, 0x80, 7}}}}}}},
        {"write-through flush below 403",
         kOld,
         [](const emu::Bytes&) {
             queue_write(0x8000, 1);
             queue_write(0xC000, 2);
             // Below 403 each queued write becomes its own 0x05 file carrying a one-byte length
             // and its value at offset 12.
             flush_if_write_through();
         },
         {{{0x0E, 0x05, {{4, {0x00, 0x80}}, {8, {1, 0}}, {12, {1}}}}},
          {{0x0E, 0x05, {{4, {0x00, 0xC0}}, {8, {1, 0}}, {12, {2}}}}}}},
        {"flash-mode flush",
         kNew,
         [](const emu::Bytes&) {
             queue_write(0x8555, 0xAA);
             // A flash-mode flush sends the queued write as a 0x06 file at its own address,
             // 0x8555.
             flush_as_flash_writes();
         },
         {{{0x0E, 0x06, {{4, {0x55, 0x85}}, {8, {1, 0}}, {12, {0xAA}}}}}}},
        {"ppu flush",
         kNew,
         [](const emu::Bytes&) {
             queue_write(0x23FF, 0x22);
             flush_as_ppu_writes();
         },
         {{{0x0E, 0x08, {{4, {0xFF, 0x23}}, {8, {1, 0}}, {12, {0x22}}}}}}},
        {"deferred writes of mode 2 below 403, then the read",
         kOld,
         [](const emu::Bytes&) {
             // Mode 2 below 403 holds the write back; it goes out as a 0x0D file just before the
             // 0x04 read of 16 bytes at 0x8010.
             set_queue_mode(2);
             queue_write(0x8000, 3);
             emu::Bytes out(16);
             flush_then_cpu_read(0x8010, out.data(), 16);
         },
         {{{0x0E, 0x0D, {{4, {0x00, 0x80}}, {8, {1, 0}}, {12, {3}}}}},
          {{0x0E, 0x04, {{4, {0x10, 0x80}}, {8, {16, 0}}}}}}},
    };
    return table;
}

// The test parameter is a row index into cases().
class NesCommandBytes : public NesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(NesCommandBytes, FilesAreWrittenByteForByte) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    start(c.label, nrom());
    // The same bytes are passed to the call and to expect_files, so the data carried in the files
    // can be checked against what was sent.
    const emu::Bytes data = test_image(1000, 9);
    c.call(data);
    expected::expect_files(files(), c.files, data);
}

// The range excludes its end, so there is one instance per table row, numbered from 0.
INSTANTIATE_TEST_SUITE_P(Table, NesCommandBytes, ::testing::Range<std::size_t>(0, cases().size()));

}  // namespace
