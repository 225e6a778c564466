// The emulated bootloader behaves as the update expects a real one to: it
// reboots only on a proper request, shows the right face and label, erases in
// its own units to its own erased value and checks pages with its own CRC.
#include "emulator/bootloader.h"
#include "device/flash.h"
#include "device/local_files.h"
#include "tests/emulator/sfc_fixture.h"

#include <string>
#include <vector>

namespace {

using emu::BootKind;
using emu::Bootloader;
using emu::BootloaderSetup;
using emu::Bytes;
using emu::Event;

// Three 1 KB pages into the application area, so the reads at kA - 1024 span one whole page on
// each side of the page at kA.
constexpr std::uint32_t kA = Bootloader::kAppBase + 3 * 1024;

class BootloaderModel : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        emu_.add_device_drive();
        // A fixed 8-byte id, which the stored-byte checks below XOR into the expected flash
        // contents.
        emu_.device().id = {{0x9A, 0x01, 0x7E, 0xC3, 0x55, 0x20, 0xFF, 0x08}};
    }

    Bootloader& start(BootKind kind, bool in_boot, bool boot_on_hid = true) {
        BootloaderSetup setup;
        setup.kind = kind;
        setup.start_in_boot = in_boot;
        setup.boot_on_hid = boot_on_hid;
        Bootloader& b = Bootloader::install(emu_.device(), setup);
        EXPECT_TRUE(open_device());
        // Clears the log after the open, so events_of counts only the traffic that the test itself
        // sends.
        emu_.clear_log();
        return b;
    }

    void send_raw_report(std::vector<std::uint8_t> bytes) {
        // Every report goes out at 64 bytes, padded with zeros.
        bytes.resize(64, 0);
        hid_write_report(0, bytes.data(), 64, kHidTimeoutMs);
    }

    void send_device_sector(std::uint8_t command, std::uint8_t b3, std::uint8_t b4) {
        // A zeroed 512-byte sector that carries only 0xF0 in byte 1, the command in byte 2 and its
        // two arguments in bytes 3 and 4.
        std::uint8_t s[512] = {};
        s[1] = 0xF0;
        s[2] = command;
        s[3] = b3;
        s[4] = b4;
        send_command_sectors(s, 512);
    }
};

TEST_F(BootloaderModel, HidRebootIntoTheBootloaderTakesOnlyTheGuard) {
    Bootloader& b = start(BootKind::V2_V002, true);
    // Bytes 4..7 carry the value little-endian; none of these values, one of them only a single
    // bit off the guard, reboots the bootloader.
    for (std::uint32_t value : {0x12345678u, kRebootGuard ^ 1u, 0xFFFFFFFFu}) {
        send_raw_report({0x14, 0, 0, 0, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
        EXPECT_EQ(b.reboots(), 0) << std::hex << value;
    }
    // Bytes 1..3 are not part of the request.
    send_raw_report({0x14, 0xAA, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(b.in_boot());
    // The device leaves the bootloader and counts exactly one reboot.
    EXPECT_EQ(b.reboots(), 1);
}

TEST_F(BootloaderModel, DriveRebootTakesTheSectorAndItsTwin) {
    Bootloader& b = start(BootKind::V2_400, false);
    struct Step {
        std::uint8_t command, b3, b4;
    };
    // Refused are each half on its own, a twin with other arguments, 1,0 in both sectors, and a
    // pair with another sector between them; only 0x07 with 1,1 directly followed by 0xFF with 1,1
    // enters boot.
    const std::vector<std::vector<Step>> refused{
        {{0x07, 1, 1}},
        {{0xFF, 1, 1}},
        {{0x07, 1, 1}, {0xFF, 0, 0}},
        {{0x07, 1, 0}, {0xFF, 1, 0}},
        {{0x07, 1, 1}, {0x0A, 0, 0}, {0xFF, 1, 1}},
    };
    for (const auto& steps : refused) {
        for (const Step& s : steps) send_device_sector(s.command, s.b3, s.b4);
        EXPECT_FALSE(b.in_boot()) << "steps: " << steps.size();
        send_device_sector(0x0A, 0, 0);  // ends any pair the case left open
    }
    send_device_sector(0x07, 1, 1);
    send_device_sector(0xFF, 1, 1);
    EXPECT_TRUE(b.in_boot());
}

// One bootloader kind with the face it uses in boot, the application's label, and whether the
// application reports a boot block.
struct FaceCase {
    BootKind kind;
    bool on_hid;
    const char16_t* app;
    bool boot_block;
};

class FacesAndLabels : public BootloaderModel, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FacesAndLabels, FollowTheReboots) {
    const FaceCase& c = GetParam();
    const DeviceId id = emu_.device().id;
    const std::u16string boot = platform::from_utf8(Bootloader::boot_label_of(c.kind));
    start(c.kind, false, c.on_hid);
    EXPECT_FALSE(hid_mode);
    EXPECT_FALSE(device_in_boot);
    EXPECT_EQ(device_label, c.app);
    EXPECT_EQ(has_boot_block, c.boot_block);
    // The boot label is known from the application only on kinds that report a boot block.
    EXPECT_EQ(bootloader_label, c.boot_block ? boot : u"");
    EXPECT_EQ(device_id, id);

    reboot_device(true);
    ASSERT_TRUE(open_device());
    EXPECT_EQ(hid_mode, c.on_hid);
    EXPECT_TRUE(device_in_boot);
    EXPECT_EQ(device_label, boot);
    // The id stays the same across the reboot, whichever face the device shows.
    EXPECT_EQ(device_id, id);

    reboot_device(false);
    ASSERT_TRUE(open_device());
    EXPECT_FALSE(hid_mode);
    EXPECT_FALSE(device_in_boot);
    EXPECT_EQ(device_label, c.app);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FacesAndLabels,
                         ::testing::Values(FaceCase{BootKind::V2_400, false, u"SFC_PCB02_FW400", false},
                                           FaceCase{BootKind::V2_400, true, u"SFC_PCB02_FW400", false},
                                           FaceCase{BootKind::V2_V002, false, u"SFC_PCB02_FW400", true},
                                           FaceCase{BootKind::V2_V002, true, u"SFC_PCB02_FW400", true},
                                           FaceCase{BootKind::L072_V002, true, u"SFC_L072_FW400", true}));

struct EraseCase {
    BootKind kind;
    bool on_hid;
    std::uint32_t from, to;  // the range an erase at kA + 300 clears
    std::uint8_t erased;
    std::uint32_t erased_crc;  // as flash_page_crc reports it on that face
};

class Erase : public BootloaderModel, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(Erase, UnitsErasedValuesAndPageChecks) {
    const EraseCase& c = GetParam();
    Bootloader& b = start(c.kind, true, c.on_hid);
    EXPECT_EQ(b.erased_value(), c.erased);
    // Reads 3 KB: the page before kA, the page at kA and the page after it.
    Bytes before = b.read_flash(kA - 1024, 3 * 1024);
    flash_erase_page(kA + 300);
    Bytes after = b.read_flash(kA - 1024, 3 * 1024);
    for (std::uint32_t i = 0; i < after.size(); ++i) {
        std::uint32_t a = kA - 1024 + i;
        // A V2 kind clears the whole 1 KB page at kA; L072 clears only the 128-byte unit that
        // holds offset 300, kA + 256 up to kA + 384.
        bool erased = a >= c.from && a < c.to;
        ASSERT_EQ(after[i], erased ? c.erased : before[i]) << std::hex << a;
    }
    // Only L072's 128-byte unit is smaller than a page, so only there is the page still partly
    // programmed.
    if (c.to - c.from < 1024) {
        EXPECT_NE(flash_page_crc(kA), c.erased_crc) << "a partly erased page";
    }
    // Eight erases 128 bytes apart cover all 1024 bytes of the page on any kind.
    for (std::uint32_t j = 0; j < 8; ++j) flash_erase_page(kA + 128 * j);
    EXPECT_EQ(flash_page_crc(kA), c.erased_crc);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Erase,
                         ::testing::Values(EraseCase{BootKind::V2_400, true, kA, kA + 1024, 0xFF, 0xC084},
                                           EraseCase{BootKind::V2_400, false, kA, kA + 1024, 0xFF, 0xC084},
                                           EraseCase{BootKind::V2_V002, true, kA, kA + 1024, 0xFF, 0xB83AFFF4},
                                           EraseCase{BootKind::V2_V002, false, kA, kA + 1024, 0xFF, 0xFFF4},
                                           EraseCase{BootKind::L072_V002, true, kA + 256, kA + 384, 0x00, 0xEFB5AF2E},
                                           EraseCase{BootKind::L072_V002, false, kA + 256, kA + 384, 0x00, 0xAF2E}));

class ProgramPath : public BootloaderModel, public ::testing::WithParamInterface<BootKind> {};

TEST_P(ProgramPath, EachBootloaderProgramsOnlyThroughItsOwnReports) {
    // L072 takes only flash_program_hid32 and the other kinds only flash_program; a read that
    // equals before means the flash was left untouched.
    const bool rows_of_32 = GetParam() == BootKind::L072_V002;  // flash_program_hid32, not flash_program
    Bootloader& b = start(GetParam(), true, true);
    Bytes data = test_image(64, 3);
    Bytes before = b.read_flash(kA, 64);
    flash_program(kA, data.data(), 64);
    EXPECT_EQ(b.read_flash(kA, 64) == before, rows_of_32);
    before = b.read_flash(kA + 512, 64);
    flash_program_hid32(kA + 512, data.data(), 64);
    EXPECT_EQ(b.read_flash(kA + 512, 64) == before, !rows_of_32);
    // A refused report gets no reply: two replies for the accepted pair, none for the other.
    EXPECT_EQ(events_of(Event::HidRead).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProgramPath,
                         ::testing::Values(BootKind::V2_400, BootKind::V2_V002, BootKind::L072_V002));

TEST_F(BootloaderModel, StoredBytesUndoTheIdCombinationAndOnlyLeaveTheErasedValue) {
    Bootloader& b = start(BootKind::V2_V002, true);
    const auto& id = emu_.device().id;
    flash_erase_page(kA);
    Bytes raw = test_image(100, 12);
    flash_program(kA + 3, raw.data(), 100);
    Bytes stored = b.read_flash(kA + 3, 100);
    // Each stored byte is the sent byte XOR the id byte chosen by its absolute address modulo 8,
    // not by its offset in the data.
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(stored[i], raw[i] ^ id[(kA + 3 + i) % 8]) << i;
    // Programming again without an erase can only clear bits.
    Bytes again = test_image(100, 13);
    flash_program(kA + 3, again.data(), 100);
    Bytes mixed = b.read_flash(kA + 3, 100);
    // The erased value here is 0xFF, so a second program is ANDed in and can only clear bits.
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(mixed[i], stored[i] & (again[i] ^ id[(kA + 3 + i) % 8])) << i;
}

TEST_F(BootloaderModel, L072ProgramsBitsAwayFromZero) {
    Bootloader& b = start(BootKind::L072_V002, true);
    const auto& id = emu_.device().id;
    Bytes first = test_image(64, 1), second = test_image(64, 2);
    // The whole page is erased first, to L072's erased value of 0x00, before anything is
    // programmed.
    for (std::uint32_t j = 0; j < 8; ++j) flash_erase_page(kA + 128 * j);
    flash_program_hid32(kA, first.data(), 64);
    flash_program_hid32(kA, second.data(), 64);
    Bytes stored = b.read_flash(kA, 64);
    // Programming ORs the new bytes into the old, so bits only move away from zero.
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(stored[i], (first[i] ^ id[i % 8]) | (second[i] ^ id[i % 8])) << i;
}

TEST_F(BootloaderModel, FlashIsUntouchedOutsideTheBootloaderOrTheArea) {
    Bootloader& b = start(BootKind::V2_V002, false, false);
    Bytes whole = b.read_flash(Bootloader::kAppBase, b.area_size());
    Bytes data = test_image(1024, 4);
    // In the application firmware.
    flash_erase_page(kA);
    flash_program(kA, data.data(), 1024);
    std::uint8_t marker[2] = {0x12, 0x34};
    emu_.device().set_reply(marker, 2);
    // Outside the bootloader the CRC query gets back the last reply, here the marker read
    // little-endian as 0x3412.
    EXPECT_EQ(flash_page_crc(kA), 0x3412u) << "the reply file keeps the last reply";
    EXPECT_EQ(b.prepares(), 0);
    send_update_prepare();
    EXPECT_EQ(b.prepares(), 0);
    // In the bootloader, below and beyond the application area.
    reboot_device(true);
    ASSERT_TRUE(open_device());
    ASSERT_FALSE(hid_mode);
    // Update prepares are counted only once the device is in the bootloader.
    send_update_prepare();
    EXPECT_EQ(b.prepares(), 1);
    flash_erase_page(Bootloader::kAppBase - 1024);
    flash_erase_page(Bootloader::kAppBase + b.area_size());
    flash_program(Bootloader::kAppBase - 1024, data.data(), 1024);
    flash_program(Bootloader::kAppBase + b.area_size(), data.data(), 1024);
    // The page below the area was not erased to the erased value, so its CRC reads back as 0.
    EXPECT_EQ(flash_page_crc(Bootloader::kAppBase - 1024), 0u);
    EXPECT_TRUE(b.read_flash(Bootloader::kAppBase, b.area_size()) == whole);
    // A program straddling the area's start stores only its part inside.
    flash_erase_page(Bootloader::kAppBase);
    flash_program(Bootloader::kAppBase - 16, data.data(), 32);
    Bytes first = b.read_flash(Bootloader::kAppBase, 32);
    // Of the 32 bytes sent to kAppBase - 16, the second 16 land at the start of the area, each
    // XORed with its id byte.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(first[i], data[16 + i] ^ emu_.device().id[i % 8]) << i;
    // The other 16 bytes of the row keep the erased value.
    EXPECT_EQ(Bytes(first.begin() + 16, first.end()), Bytes(16, 0xFF));
}

TEST_F(BootloaderModel, PageCrcCoversTheWholePageOfTheAddress) {
    Bootloader& b = start(BootKind::V2_V002, true);
    Bytes page = b.read_flash(kA, 1024);
    std::uint32_t crc = crc32_of(page.data(), 1024);
    EXPECT_EQ(b.page_crc(kA), crc);
    // The page CRC is CRC-32 over the whole 1 KB page at kA.
    EXPECT_EQ(flash_page_crc(kA), crc);
    // kA + 1000 lies in the same page, so its CRC is the same.
    EXPECT_EQ(flash_page_crc(kA + 1000), crc);
    // kA + 1024 starts the next page, which holds different bytes.
    EXPECT_NE(flash_page_crc(kA + 1024), crc);
}

}  // namespace
