// The firmware steps one by one against the emulated bootloader: image
// selection, the bootloader check, page erase and page write with its check.
#include "tests/firmware/firmware_fixture.h"

#include "device/device_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using emu::BootKind;

// Every test gets a Console that the code under test logs to. lines() reads that console back.
class Steps : public FirmwareTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and only then is the console installed as the log
        // target.
        FirmwareTest::SetUp();
        console_ = std::make_unique<Console>();
        set_log_console(console_.get());
    }
    void TearDown() override {
        // The log target is detached before the console is freed, so nothing can log into a
        // destroyed console.
        set_log_console(nullptr);
        console_.reset();
        FirmwareTest::TearDown();
    }

    std::vector<LogLine> lines() { return log_lines(console_.get()); }

    // Opens the device as the Update button does, then forgets what the open sent.
    void open() {
        ASSERT_TRUE(open_device());
        // Clearing the log means that command counts and device_commands() see only the steps
        // under test.
        emu_->clear_log();
    }

    // A device in the bootloader kind, opened, with the matching target chosen.
    emu::Bootloader& in_boot(BootKind kind, bool on_hid) {
        // The last field is 32 here. In EraseFailsWhenThePageStaysUnerased it is 3, and there the
        // application area ends after page 2.
        emu::Bootloader& boot = device_with({kind, on_hid, true, "", 32});
        open();
        // Preparation must choose the full image. The log is then cleared again, so tests see only
        // their own steps.
        EXPECT_EQ(sfc_firmware_prepare(), kFirmwareSize);
        emu_->clear_log();
        return boot;
    }

    std::unique_ptr<Console> console_;
};

// --- Image selection ---

struct PrepareCase {
    // A case passes when prepare returns size, and, if target is set, when the chosen bootloader
    // label and its functions match.
    const char* name;
    const char* label;
    const char* boot_label;    // information block's boot label; "" none
    bool id_marks_boot_block;  // device id begins FF FF FF FF
    const char* build;
    bool hid;  // the device answers on its HID face only
    // Size expected from sfc_firmware_prepare: 21504 when an update is chosen, 0 when none is.
    int size;
    const char16_t* target;  // expected bootloader, null: none chosen
};

// Build 20210923 gets an update, but 20210924 and 20211231 do not. A bootloader label must match
// exactly, and the PCB02 prefix must be complete.
const PrepareCase kPrepareCases[] = {
    {"pcb02 with boot block", "SFC_PCB02_FW400", "BOOT_SFC_V2_V002", false, "20210923", false, 21504,
     u"BOOT_SFC_V2_V002"},
    {"pcb02 without boot block", "SFC_PCB02_FW400", "", false, "20210923", false, 21504, u"BOOT_SFC_V2_400"},
    {"pcb02 boot block from id", "SFC_PCB02_FW400", "", true, "20210923", false, 21504, u"BOOT_SFC_V2_V002"},
    {"pcb02 current build", "SFC_PCB02_FW400", "BOOT_SFC_V2_V002", false, "20210924", false, 0, nullptr},
    {"pcb02 current build, no boot block", "SFC_PCB02_FW400", "", false, "20210924", false, 0, nullptr},
    {"pcb02 bare prefix", "SFC_PCB02_FW", "", false, "20200101", false, 21504, u"BOOT_SFC_V2_400"},
    {"pcb02 prefix one short", "SFC_PCB02_F", "", false, "20200101", false, 0, nullptr},
    {"l072", "SFC_L072_FW400", "BOOT_SFC_L072_V002", false, "20210923", false, 21504, u"BOOT_SFC_L072_V002"},
    {"l072 bare prefix", "SFC_L072_FW", "", false, "20210923", false, 21504, u"BOOT_SFC_L072_V002"},
    {"l072 current build", "SFC_L072_FW400", "BOOT_SFC_L072_V002", false, "20210924", false, 0, nullptr},
    {"l072 later build", "SFC_L072_FW500", "", false, "20211231", false, 0, nullptr},
    {"in V2_V002 on hid", "BOOT_SFC_V2_V002", "", false, "", true, 21504, u"BOOT_SFC_V2_V002"},
    {"in V2_V002 on drive, any build", "BOOT_SFC_V2_V002", "BOOT_SFC_V2_V002", false, "20991231", false, 21504,
     u"BOOT_SFC_V2_V002"},
    {"in V2_400 on drive", "BOOT_SFC_V2_400", "", false, "20210101", false, 21504, u"BOOT_SFC_V2_400"},
    {"in L072_V002 on hid", "BOOT_SFC_L072_V002", "", false, "", true, 21504, u"BOOT_SFC_L072_V002"},
    {"longer V2_400 label", "BOOT_SFC_V2_4001", "", false, "", true, 0, nullptr},
    {"shorter V2_400 label", "BOOT_SFC_V2_40", "", false, "", true, 0, nullptr},
    {"another bootloader", "BOOT_SFC_V3_000", "", false, "", true, 0, nullptr},
    {"another product", "SFC_PCB03_FW400", "", false, "20200101", false, 0, nullptr},
    {"another system", "MD_PCB02_FW400", "", false, "20200101", false, 0, nullptr},
};

TEST_F(Steps, PrepareChoosesTheTargetByLabelBootBlockAndBuild) {
    for (const PrepareCase& c : kPrepareCases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, so no state carries over from an earlier row.
        fresh();
        emu::Device& d = emu_->device();
        d.label = c.label;
        d.boot_label = c.boot_label;
        // An id beginning FF FF FF FF stands for a boot block, as the "boot block from id" row
        // checks. Any other id leaves the boot label to decide.
        d.id = c.id_marks_boot_block ? std::array<std::uint8_t, 8>{{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}}
                                     : std::array<std::uint8_t, 8>{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
        d.boot_device_id = d.id;
        d.build_text = c.build;
        // The device answers on either the drive face or the HID face, and only a drive-face
        // device gets a drive.
        d.drive_face = !c.hid;
        d.hid_face = c.hid ? emu::HidFace::Answering : emu::HidFace::Absent;
        if (!c.hid) emu_->add_device_drive();
        // Resets the target to a label no device has, so a target left by an earlier row cannot
        // pass this one.
        firmware_target = {u"none", nullptr, nullptr, nullptr, nullptr, nullptr};
        open();
        ASSERT_EQ(hid_mode, c.hid);

        EXPECT_EQ(sfc_firmware_prepare(), c.size);
        // Only a device running its application is sent into the bootloader.
        const bool app = std::string(c.label).compare(0, 4, "BOOT") != 0;
        EXPECT_EQ(reboots_requested(true), c.size != 0 && app ? 1 : 0);
        // No reboot of the other kind is ever requested during preparation.
        EXPECT_EQ(reboots_requested(false), 0);
        if (c.target == nullptr) continue;
        EXPECT_EQ(std::u16string(firmware_target.expected_boot_label), std::u16string(c.target));
        const std::u16string t = c.target;
        if (t == u"BOOT_SFC_V2_400") {
            EXPECT_EQ(firmware_target.erase_fn, &erase_page_v2_400);
            EXPECT_EQ(firmware_target.write_fn, &write_page_v2_400);
        } else if (t == u"BOOT_SFC_V2_V002") {
            EXPECT_EQ(firmware_target.erase_fn, &erase_page_v2_v002);
            EXPECT_EQ(firmware_target.write_fn, &write_page_v2_v002);
        } else {
            EXPECT_EQ(firmware_target.erase_fn, &erase_page_l072_v002);
            EXPECT_EQ(firmware_target.write_fn, &write_page_l072_v002);
        }
        // The L072 target carries no CRC-16 table. The PCB02 target carries both tables.
        if (t == u"BOOT_SFC_L072_V002") {
            EXPECT_EQ(firmware_target.image, l072.bytes.data());
            EXPECT_EQ(firmware_target.crc16_table, nullptr);
            EXPECT_EQ(firmware_target.crc32_table, l072.crc32.data());
        } else {
            EXPECT_EQ(firmware_target.image, pcb02.bytes.data());
            EXPECT_EQ(firmware_target.crc16_table, pcb02.crc16.data());
            EXPECT_EQ(firmware_target.crc32_table, pcb02.crc32.data());
        }
    }
}

TEST_F(Steps, AnImageTheBuildLacksLeavesNothingToUpdateAndRebootsNothing) {
    struct Case {
        const char* label;
        bool pcb02_built_in;
        bool l072_built_in;
        int size;
    } cases[] = {
        {"SFC_PCB02_FW400", false, true, 0},
        {"SFC_L072_FW400", true, false, 0},
        {"SFC_L072_FW400", false, true, 21504},  // each image stands on its own
        {"SFC_PCB02_FW400", true, false, 21504},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        emu_->device().label = c.label;
        emu_->device().build_text = "20210901";
        emu_->add_device_drive();
        // Each image is built in or left empty on its own, so the label decides which one is
        // needed.
        firmware_pcb02 = c.pcb02_built_in ? pcb02.built_in() : FirmwareImage{};
        firmware_l072 = c.l072_built_in ? l072.built_in(false) : FirmwareImage{};
        open();
        EXPECT_EQ(sfc_firmware_prepare(), c.size);
        EXPECT_EQ(reboots_requested(true), c.size != 0 ? 1 : 0);
        if (c.size == 0) {
            // With nothing to update, both page steps refuse and send nothing.
            EXPECT_EQ(sfc_firmware_step(0, nullptr, erase_page), 0);
            EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
        }
    }
}

// --- Bootloader check ---

TEST_F(Steps, CheckBootAcceptsOnlyTheExpectedBootloader) {
    // The target says V2_V002; the device runs V2_400, then its application.
    emu::Bootloader& boot = device_with({BootKind::V2_400, false, true, "", 32});
    // The target says V2_V002 while the device is in the V2_400 bootloader, so the check fails.
    open();
    firmware_target.expected_boot_label = u"BOOT_SFC_V2_V002";
    EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);
    // leave_boot succeeds and the device then runs its application.
    EXPECT_EQ(sfc_firmware_step(0, nullptr, leave_boot), 1);
    ASSERT_FALSE(boot.in_boot());
    EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);
    // The device's own label is accepted only while it is in its bootloader.
    firmware_target.expected_boot_label = u"SFC_PCB02_FW400";
    // Even a label equal to the device's own is refused, because the device is not in its
    // bootloader.
    EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);

    // Each refusal logs one white line with the label found and whether the device was in boot.
    const std::vector<LogLine> expected = {
        {"Unsupport Bootloader:BOOT_SFC_V2_400(BOOT:1)", kWhite},
        {"Unsupport Bootloader:SFC_PCB02_FW400(BOOT:0)", kWhite},
        {"Unsupport Bootloader:SFC_PCB02_FW400(BOOT:0)", kWhite},
    };
    EXPECT_EQ(lines(), expected);
}

// Command 0x0A goes out once per check, and only for V2_400 on the drive face. No HID-face
// bootloader gets it.
TEST_F(Steps, CheckBootSendsUpdatePrepareOnlyOnTheDriveFaceWithoutBootBlock) {
    struct Case {
        const char* name;
        BootKind kind;
        bool on_hid;
        int prepares;
    } cases[] = {
        {"V2_400 on the drive", BootKind::V2_400, false, 1},
        {"V2_400 on hid", BootKind::V2_400, true, 0},
        {"V2_V002 on hid", BootKind::V2_V002, true, 0},
        {"L072_V002 on hid", BootKind::L072_V002, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        emu::Bootloader& boot = in_boot(c.kind, c.on_hid);
        EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 1);
        EXPECT_EQ(boot.prepares(), c.prepares);
        // Counted at the link as well as at the bootloader, so a prepare that was sent but never
        // arrived shows up too.
        EXPECT_EQ(count_commands(0x0A), c.prepares);
        // The prepare goes out before the label is judged: it is sent even
        // when the bootloader turns out to be the wrong one.
        firmware_target.expected_boot_label = u"BOOT_SFC_V9";
        EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);
        // The second, refused check adds a second prepare when one is sent at all.
        EXPECT_EQ(boot.prepares(), 2 * c.prepares);
    }
}

TEST_F(Steps, CheckBootRefusesAThirtyTwoBitBootloaderOnTheDriveFace) {
    // Only 16 bits of a page CRC arrive on the drive face, so no page could
    // pass its check there: the check refuses before anything is sent.
    for (BootKind kind : {BootKind::V2_V002, BootKind::L072_V002}) {
        SCOPED_TRACE(emu::Bootloader::boot_label_of(kind));
        fresh();
        // Cleared per kind, so each kind's red line is checked on its own.
        console_->clear();
        emu::Bootloader& boot = in_boot(kind, false);
        ASSERT_FALSE(hid_mode);
        EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);
        const QString label = QString::fromLatin1(emu::Bootloader::boot_label_of(kind));
        const std::vector<LogLine> expected = {
            {"Unsupport Bootloader:" + label +
                 " on the drive: its 32-bit page check needs the HID face. Nothing was erased.",
             kRed}};
        EXPECT_EQ(lines(), expected);
        // The refusal comes before any command file is written.
        EXPECT_TRUE(emu_->command_files().empty()) << "a command reached the device";
        EXPECT_EQ(boot.prepares(), 0);
        EXPECT_TRUE(boot.in_boot());
    }
}

// No device was opened, so the check fails quietly: no line and no command.
TEST_F(Steps, CheckBootWithoutDeviceFailsWithoutALine) {
    firmware_target.expected_boot_label = u"BOOT_SFC_V2_400";
    EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(emu_->command_files().empty());
}

TEST_F(Steps, NoTargetBeforeAnyPrepare) {
    // What the process starts with: no bootloader label matches, no page step runs.
    firmware_target = initial_target_;
    ASSERT_NE(firmware_target.expected_boot_label, nullptr);
    // The initial label is a fixed string of x's that no bootloader reports.
    EXPECT_EQ(std::u16string(firmware_target.expected_boot_label), u"xxxxxxxxxxxxxxxx");
    device_with({BootKind::V2_V002, true, true, "", 32});
    open();
    EXPECT_EQ(sfc_firmware_step(0, nullptr, check_boot), 0);
    EXPECT_EQ(sfc_firmware_step(0, nullptr, erase_page), 0);
    EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
    // None of these three command codes went out.
    EXPECT_EQ(count_commands(0x17) + count_commands(0x19) + count_commands(0x16), 0);
}

// --- Erase ---

TEST_F(Steps, EraseSendsNothingForAPageAlreadyErased) {
    struct Case {
        BootKind kind;
        bool on_hid;
        std::uint8_t erase_code;
        int erases_per_page;
    } cases[] = {
        {BootKind::V2_400, false, 0xE0, 1},
        {BootKind::V2_400, true, 0x17, 1},
        {BootKind::V2_V002, true, 0x17, 1},
        {BootKind::L072_V002, true, 0x17, 8},
    };
    // V2_400 erases with 0xE0 on the drive face and 0x17 over HID. L072 erases a page in 8 pieces,
    // each 1/8 of a page apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(emu::Bootloader::boot_label_of(c.kind) + std::string(c.on_hid ? " hid" : " drive"));
        fresh();
        emu::Bootloader& boot = in_boot(c.kind, c.on_hid);
        const std::uint32_t page3 = kFirmwareBase + 3 * kFirmwarePageSize;

        // Erases page 3, which afterwards must read as the bootloader's erased value throughout.
        EXPECT_EQ(sfc_firmware_step(3 * kFirmwarePageSize, nullptr, erase_page), 1);
        EXPECT_EQ(boot.read_flash(page3, kFirmwarePageSize), emu::Bytes(kFirmwarePageSize, boot.erased_value()));
        std::vector<std::uint32_t> erased_at;
        for (const auto& cmd : device_commands())
            if (cmd.code == c.erase_code) erased_at.push_back(cmd.address);
        ASSERT_EQ(erased_at.size(), static_cast<std::size_t>(c.erases_per_page));
        // For L072, piece j starts at page3 + j * (page size / 8).
        for (int j = 0; j < c.erases_per_page; ++j)
            EXPECT_EQ(erased_at[j], page3 + static_cast<std::uint32_t>(j) * (kFirmwarePageSize / c.erases_per_page));
        // The neighbours keep what they held.
        EXPECT_NE(boot.read_flash(page3 + kFirmwarePageSize, 16), emu::Bytes(16, boot.erased_value()));

        emu_->clear_log();
        // Page 3 is already erased, so a second erase sends no erase command and still succeeds.
        EXPECT_EQ(sfc_firmware_step(3 * kFirmwarePageSize, nullptr, erase_page), 1);
        EXPECT_EQ(count_commands(c.erase_code), 0);
    }
}

TEST_F(Steps, EraseFailsWhenThePageStaysUnerased) {
    // The application area ends after page 2: the bootloader ignores commands
    // beyond it and reports no CRC there.
    device_with({BootKind::V2_V002, true, true, "", 3});
    open();
    ASSERT_EQ(sfc_firmware_prepare(), kFirmwareSize);
    // Page 2 is the last one in the area, so it erases.
    EXPECT_EQ(sfc_firmware_step(2 * kFirmwarePageSize, nullptr, erase_page), 1);
    emu_->clear_log();
    // Page 3 lies past the area, so its erase fails after a single attempt.
    EXPECT_EQ(sfc_firmware_step(3 * kFirmwarePageSize, nullptr, erase_page), 0);
    EXPECT_EQ(count_commands(0x17), 1);  // it tried once
}

TEST_F(Steps, ThirtyTwoBitChecksCannotPassOverTheDriveFace) {
    // Only 16 bits of a page CRC arrive on the drive face: an erased page can
    // never be confirmed there, so the update stops instead of writing blind.
    emu::Bootloader& boot = in_boot(BootKind::V2_V002, false);
    ASSERT_FALSE(hid_mode);
    // The erase itself happens, but the step fails because its 32-bit check cannot pass on this
    // face.
    EXPECT_EQ(sfc_firmware_step(0, nullptr, erase_page), 0);
    EXPECT_EQ(boot.read_flash(kFirmwareBase, 4), emu::Bytes(4, 0xFF));  // erased all the same
    EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
    ASSERT_EQ(lines().size(), 1u);
    // The one line logged shows only the low 16 bits of page 0's CRC-32, which is all the drive
    // face returns.
    EXPECT_EQ(lines()[0].text, QString::asprintf("return crc32: %.8x", pcb02.crc32[0] & 0xFFFFu));
}

// --- Write ---

TEST_F(Steps, EveryOtherStepKindIsAPageWrite) {
    // Each of these step kinds acts as a page write.
    for (int kind : {1024, 3, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(kind);
        fresh();
        emu::Bootloader& boot = in_boot(BootKind::V2_V002, true);
        // The page is erased first, then written, and must end up holding the image's page 4.
        ASSERT_EQ(sfc_firmware_step(4 * kFirmwarePageSize, nullptr, erase_page), 1);
        EXPECT_EQ(sfc_firmware_step(4 * kFirmwarePageSize, nullptr, kind), 1);
        EXPECT_EQ(boot.read_flash(kFirmwareBase + 4 * kFirmwarePageSize, kFirmwarePageSize), pcb02.page(4));
    }
}

TEST_F(Steps, WritesSendThePageCombinedWithTheDeviceIdAndLeaveTheImageAsItWas) {
    struct Case {
        BootKind kind;
        bool on_hid;
        std::uint8_t program_code;
    } cases[] = {
        {BootKind::V2_400, false, 0xE4},
        {BootKind::V2_400, true, 0x19},
        {BootKind::V2_V002, true, 0x19},
        {BootKind::L072_V002, true, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(emu::Bootloader::boot_label_of(c.kind) + std::string(c.on_hid ? " hid" : " drive"));
        fresh();
        // The id holds 0x00, 0xFF and mixed bytes, so the check below can see a XOR that went
        // wrong.
        emu_->device().id = {{0x5A, 0xC3, 0x00, 0xFF, 0x81, 0x7E, 0x24, 0x99}};
        emu::Bootloader& boot = in_boot(c.kind, c.on_hid);
        const TestImage& image = c.kind == BootKind::L072_V002 ? l072 : pcb02;
        // A copy taken before the write. The page is combined in place while it goes out, so the
        // image must afterwards be back as it was.
        const emu::Bytes before = image.bytes;
        // 21 pages make up the image, so page 20 is the last.
        const int offset = 20 * kFirmwarePageSize;  // the last page
        const std::uint32_t a = kFirmwareBase + offset;

        ASSERT_EQ(sfc_firmware_step(offset, nullptr, erase_page), 1);
        emu_->clear_log();
        EXPECT_EQ(sfc_firmware_step(offset, nullptr, write_page), 1);
        EXPECT_EQ(image.bytes, before);
        EXPECT_EQ(boot.read_flash(a, kFirmwarePageSize), image.page(20));

        // What went out is the combined page, not the image's bytes.
        emu::Bytes sent;
        for (const auto& e : emu_->log()) {
            if (e.kind == emu::Event::CommandFile) {
                // A command file is cut into kSectorSize sectors. Each sector has its code at byte
                // 2, a 2-byte little-endian length at byte 7, and data from byte 12.
                for (std::size_t at = 0; at + kSectorSize <= e.bytes.size(); at += kSectorSize)
                    if (e.bytes[at + 2] == c.program_code)
                        sent.insert(sent.end(), e.bytes.begin() + at + 12,
                                    e.bytes.begin() + at + 12 + le(e.bytes.data() + at + 7, 2));
            } else if (e.kind == emu::Event::HidWrite && e.bytes[0] == c.program_code) {
                // A HID write has its code at byte 0 and its length at byte 4. Its data starts at
                // byte 32 for code 0x81 and at byte 6 otherwise.
                const std::size_t data_at = c.program_code == 0x81 ? 32 : 6;
                sent.insert(sent.end(), e.bytes.begin() + data_at,
                            e.bytes.begin() + data_at + le(e.bytes.data() + 4, 2));
            }
        }
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(kFirmwarePageSize));
        // Every sent byte must be the image byte XORed with id[k % 8].
        for (int k = 0; k < kFirmwarePageSize; ++k)
            ASSERT_EQ(sent[k], image.bytes[offset + k] ^ emu_->device().id[k % 8]) << "byte " << k;
        // A page that writes and checks cleanly logs nothing.
        EXPECT_TRUE(lines().empty());
    }
}

TEST_F(Steps, AFailedPageCheckErasesTheFirstPageAndLogsTheCrc) {
    struct Case {
        const char* name;
        BootKind kind;
        bool on_hid;
        // Each case flips bits in a different part of the entry, from the low bit up to the top
        // bit of a CRC-32.
        std::uint32_t table_flip;  // bits flipped in the expected entry of page 5
    } cases[] = {
        {"crc16", BootKind::V2_400, false, 0x0001},
        {"crc16 on hid", BootKind::V2_400, true, 0x8000},
        {"crc32, high half", BootKind::V2_V002, true, 0x00010000},
        {"crc32, top bit", BootKind::L072_V002, true, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        console_->clear();
        // The unflipped image is kept because the logged CRC is the device's, which matches the
        // true page.
        const TestImage original(7);
        TestImage image = original;
        if (c.kind == BootKind::V2_400)
            image.crc16[5] = static_cast<std::uint16_t>(image.crc16[5] ^ c.table_flip);
        else
            image.crc32[5] ^= c.table_flip;
        firmware_pcb02 = image.built_in();
        firmware_l072 = image.built_in(false);
        emu::Bootloader& boot = in_boot(c.kind, c.on_hid);
        // Pages 0 to 5 are erased and pages 0 to 4 are written, so the failing write of page 5
        // happens with the first page already in place.
        for (int k = 0; k <= 5; ++k) ASSERT_EQ(sfc_firmware_step(k * kFirmwarePageSize, nullptr, erase_page), 1);
        for (int k = 0; k < 5; ++k) ASSERT_EQ(sfc_firmware_step(k * kFirmwarePageSize, nullptr, write_page), 1);
        ASSERT_EQ(boot.read_flash(kFirmwareBase, kFirmwarePageSize), image.page(0));

        EXPECT_EQ(sfc_firmware_step(5 * kFirmwarePageSize, nullptr, write_page), 0);
        // The page itself went in as it should; the first page no longer
        // holds the image, so the bootloader will not start it.
        EXPECT_EQ(boot.read_flash(kFirmwareBase + 5 * kFirmwarePageSize, kFirmwarePageSize), image.page(5));
        EXPECT_EQ(boot.read_flash(kFirmwareBase, kFirmwarePageSize),
                  emu::Bytes(kFirmwarePageSize, boot.erased_value()));
        EXPECT_EQ(boot.read_flash(kFirmwareBase + kFirmwarePageSize, kFirmwarePageSize), image.page(1));
        // The CRC-16 line also gives the page's byte offset: 5120 for page 5.
        const QString line = c.kind == BootKind::V2_400
                                 ? QString::asprintf("return crc16: %.4x(5120)", unsigned{original.crc16[5]})
                                 : QString::asprintf("return crc32: %.8x", original.crc32[5]);
        EXPECT_EQ(lines(), (std::vector<LogLine>{{line, kWhite}}));
        // The device stays in its bootloader, so the update can be run again.
        EXPECT_TRUE(boot.in_boot());
    }
}

TEST_F(Steps, TheCrc16LineShowsFourDigitsAtLeast) {
    // A page whose CRC-16 is below 0x1000 prints with its leading zeros.
    emu::Bootloader& boot = in_boot(BootKind::V2_400, false);
    ASSERT_EQ(sfc_firmware_step(0, nullptr, erase_page), 1);
    TestImage image(3);
    // Find page bytes for page 0 whose stored CRC-16 is small.
    std::uint16_t small = 0;
    // Tries v = 0, 1, 2 and so on until the pattern's CRC-16 falls below 0x1000. If v reaches 255
    // without a match, the test fails.
    for (std::uint8_t v = 0;; ++v) {
        for (int k = 0; k < kFirmwarePageSize; ++k) image.bytes[k] = static_cast<std::uint8_t>(v + k * 7);
        small = crc16_xmodem(image.bytes.data(), kFirmwarePageSize);
        if (small < 0x1000) break;
        ASSERT_NE(v, 255) << "no page with a small CRC";
    }
    // Flipping one bit of the table entry makes page 0's check fail.
    image.crc16[0] = static_cast<std::uint16_t>(small ^ 0x1);
    set_firmware_image(image.bytes.data(), image.crc16.data(), image.crc32.data());
    EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
    // On failure, page 0 is erased again.
    EXPECT_EQ(boot.read_flash(kFirmwareBase, 1), emu::Bytes(1, 0xFF));
    ASSERT_EQ(lines().size(), 1u);
    // A value below 0x1000 prints as "0" plus three zero-padded hex digits. For example, 0x0abc
    // prints as "0abc".
    EXPECT_EQ(lines()[0].text, QStringLiteral("return crc16: 0%1(0)").arg(small, 3, 16, QLatin1Char('0')));
}

TEST_F(Steps, PageStepsOutsideTheImageTouchNothing) {
    // Below the image lies the bootloader; beyond it, other flash.
    emu::Bootloader& boot = in_boot(BootKind::V2_V002, true);
    const emu::Bytes flash_before = boot.read_flash(kFirmwareBase, boot.area_size());
    // Negative, unaligned, end-of-image (21504) and far-off offsets are all refused.
    for (int offset : {-1024, -1, 512, 21504, 22528, 0x7FFFFC00}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(sfc_firmware_step(offset, nullptr, erase_page), 0);
        EXPECT_EQ(sfc_firmware_step(offset, nullptr, write_page), 0);
    }
    EXPECT_TRUE(device_commands().empty());
    EXPECT_EQ(boot.read_flash(kFirmwareBase, boot.area_size()), flash_before);
}

TEST_F(Steps, AWriteWithoutTheTableItChecksAgainstSendsNothing) {
    in_boot(BootKind::V2_400, true);
    // V2_400 checks against CRC-16, so removing only that table makes its write refuse.
    set_firmware_image(pcb02.bytes.data(), nullptr, pcb02.crc32.data());
    EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
    // V2_V002 checks against CRC-32, so with only the CRC-16 table present the write refuses
    // again.
    firmware_target.write_fn = write_page_v2_v002;
    set_firmware_image(pcb02.bytes.data(), pcb02.crc16.data(), nullptr);
    EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
    // Without an image, the write refuses even with both tables present.
    set_firmware_image(nullptr, pcb02.crc16.data(), pcb02.crc32.data());
    EXPECT_EQ(sfc_firmware_step(0, nullptr, write_page), 0);
    EXPECT_TRUE(device_commands().empty());
}

TEST_F(Steps, LeaveBootRebootsOutAndGivesOneEvenWithoutDevice) {
    emu::Bootloader& boot = in_boot(BootKind::L072_V002, true);
    EXPECT_EQ(sfc_firmware_step(0, nullptr, leave_boot), 1);
    EXPECT_FALSE(boot.in_boot());
    EXPECT_EQ(reboots_requested(false), 1);
    // Even with the HID face failing, leave_boot still returns 1.
    emu_->device().hid_face = emu::HidFace::Failing;
    EXPECT_EQ(sfc_firmware_step(0, nullptr, leave_boot), 1);
}

}  // namespace
