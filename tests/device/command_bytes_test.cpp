// Every device and SFC slot command on the drive face, byte for byte: a
// table of calls and the command files they must write.
#include "device/flash.h"
#include "tests/device/expected_sectors.h"
#include "tests/emulator/sfc_fixture.h"

#include <functional>
#include <string>

namespace {

using expected::File;
using expected::Run;

// One call and the exact command files it must leave behind on the emulated drive.
struct Case {
    std::string name;
    std::int32_t sfc_firmware;  // the slot firmware number the link holds
    // Receives the shared 1000-byte test image, so writing calls can be checked against ranges of
    // it.
    std::function<void(const emu::Bytes& data)> call;
    // Files in the order written, each a list of sectors given as class, command, byte fields at
    // sector offsets, and runs copying data into the sector.
    std::vector<File> files;
};

// In the table's rows F0 and 0F stand for the classes, the hex digits after
// the class for the command.
const std::vector<Case>& cases() {
    // A function-local static, so the table exists when INSTANTIATE_TEST_SUITE_P asks for its size
    // at registration.
    static const std::vector<Case> table = {
        {"reboot into the bootloader",
         400,
         [](const emu::Bytes&) { reboot_device(true); },
         {{{0xF0, 0x07, {{3, {1, 1}}}}}, {{0xF0, 0xFF, {{3, {1, 1}}}}}}},
        {"reboot out of the bootloader",
         400,
         [](const emu::Bytes&) { reboot_device(false); },
         {{{0xF0, 0x07}}, {{0xF0, 0xFF}}}},
        {"update prepare", 400, [](const emu::Bytes&) { send_update_prepare(); }, {{{0xF0, 0x0A}}}},
        {"erase page",
         400,
         [](const emu::Bytes&) { flash_erase_page(0x08012345); },
         {{{0xF0, 0xE0, {{3, {0x45, 0x23, 0x01, 0x08}}}}}}},
        {"page crc",
         400,
         [](const emu::Bytes&) { flash_page_crc(0x08012345); },
         {{{0xF0, 0xE2, {{3, {0x45, 0x23, 0x01, 0x08}}}}}}},
        {"program 300 bytes: one file, a full sector and a short one",
         400,
         [](const emu::Bytes& data) { flash_program(0x08001400, data.data(), 300); },
         {{{0xF0, 0xE4, {{3, {0x00, 0x14, 0x00, 0x08}}, {7, {0x00, 0x01}}}, {Run{12, 0, 256}}},
           {0xF0, 0xE4, {{3, {0x00, 0x15, 0x00, 0x08}}, {7, {44, 0}}}, {Run{12, 256, 44}}}}}},
        {"slot firmware label", 400, [](const emu::Bytes&) { query_sfc_firmware(); }, {{{0x0F, 0x01}}}},
        {"window select, lower half",
         300,
         [](const emu::Bytes&) {
             emu::Bytes out(1024);
             // With slot firmware 300 only a window-select command is written; byte 3 is 0 for
             // 0x00E000 and 1 for 0xC00000.
             sfc_bus_read(0x00E000, out.data(), 1024);
         },
         {{{0x0F, 0x04}}}},
        {"window select, upper half",
         300,
         [](const emu::Bytes&) {
             emu::Bytes out(1024);
             sfc_bus_read(0xC00000, out.data(), 1024);
         },
         {{{0x0F, 0x04, {{3, {1}}}}}}},
        {"bus read in two chunks",
         400,
         [](const emu::Bytes&) {
             emu::Bytes out(3000);
             // Chunks are at most 0x0800 bytes: 2048 from 0xC0E001, then 0x03B8 = 952 from
             // 0xC0E801, 3000 in all.
             sfc_bus_read(0xC0E001, out.data(), 3000);
         },
         {{{0x0F, 0x02, {{3, {0x01, 0xE0, 0xC0}}, {6, {0x00, 0x08}}}}},
          {{0x0F, 0x02, {{3, {0x01, 0xE8, 0xC0}}, {6, {0xB8, 0x03}}}}}}},
        {"read byte",
         400,
         [](const emu::Bytes&) { sfc_read_byte(0x00FFC9); },
         {{{0x0F, 0x02, {{3, {0xC9, 0xFF, 0x00}}, {6, {1, 0}}}}}}},
        {"write byte",
         400,
         [](const emu::Bytes&) { sfc_write_byte(0x701234, 0xA5); },
         {{{0x0F, 0x03, {{3, {0x34, 0x12, 0x70}}, {7, {0xA5}}}}}}},
        {"save read in three chunks",
         400,
         [](const emu::Bytes&) {
             emu::Bytes out(5000);
             // Save commands put the address at offset 4 and the length at 8: 2048 + 2048 + 0x0388
             // (904) = 5000.
             sfc_sram_read(0x306000, out.data(), 5000);
         },
         {{{0x0F, 0x09, {{4, {0x00, 0x60, 0x30}}, {8, {0x00, 0x08}}}}},
          {{0x0F, 0x09, {{4, {0x00, 0x68, 0x30}}, {8, {0x00, 0x08}}}}},
          {{0x0F, 0x09, {{4, {0x00, 0x70, 0x30}}, {8, {0x88, 0x03}}}}}}},
        // The one sector is reused: behind the last chunk's four bytes it
        // still holds the second chunk's.
        {"save write of 1000 bytes",
         400,
         [](const emu::Bytes& data) { sfc_sram_write(0x700000, data.data(), 1000); },
         {{{0x0F, 0x0A, {{4, {0x00, 0x00, 0x70}}, {8, {0xF2, 0x01}}}, {Run{12, 0, 498}}}},
          {{0x0F, 0x0A, {{4, {0xF2, 0x01, 0x70}}, {8, {0xF2, 0x01}}}, {Run{12, 498, 498}}}},
          {{0x0F, 0x0A, {{4, {0xE4, 0x03, 0x70}}, {8, {0x04, 0x00}}}, {Run{12, 996, 4}, Run{16, 502, 494}}}}}},
    };
    return table;
}

class CommandBytes : public SfcTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CommandBytes, FilesAreWrittenByteForByte) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // The same image feeds the call and expect_files, so runs are checked against the bytes
    // written.
    const emu::Bytes data = test_image(1000, 3);
    // Set before the call, since which commands a slot call writes depends on this number.
    sfc_firmware_number = c.sfc_firmware;
    c.call(data);
    expected::expect_files(emu_.command_files(), c.files, data);
}

// One test per table row, named by its index.
INSTANTIATE_TEST_SUITE_P(Table, CommandBytes, ::testing::Range<std::size_t>(0, cases().size()));

}  // namespace
