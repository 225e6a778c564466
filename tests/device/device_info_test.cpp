/*
 * Drives open_device through the emulated device of the LinkTest fixture and checks the
 * device-information globals it fills: hid_mode, drive_root, the three labels, device_build,
 * device_in_boot, has_boot_block and device_id. The HID face is tried before any drive. On the
 * drive face the open scans drives for Q-DRIVER.DMP and reads the label at offset 8192. It takes
 * the id from a boot block, or else from the reply to an F0 04 command. Each test shapes the
 * emulated device, opens, then checks the globals and the emulator's event log.
 */
#include "link_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds a Q-DRIVER.DMP body of 9216 zero bytes with the label copied in at offset 8192; a body
// cut to 9192 bytes is refused by the scan, as the drive test below shows.
emu::Bytes block_with_label(const std::string& label) {
    emu::Bytes file(8192 + 1024, 0);
    std::memcpy(file.data() + 8192, label.data(), label.size());
    return file;
}

// The fixed root drive is passed over and the removable device drive is taken. The build text
// "20210926" parses to the number 20210926, and with no boot label bootloader_label stays empty.
TEST_F(LinkTest, OpensOnTheDriveFaceAndFillsTheInformation) {
    emu_.add_drive(u"/", false, u"");
    emu_.add_device_drive(u"/media/user/RURIVA/", u"RURIVA");
    emu_.device().build_text = "20210926";
    ASSERT_TRUE(open_device());
    EXPECT_FALSE(hid_mode);
    EXPECT_EQ(drive_root, u"/media/user/RURIVA/");
    EXPECT_EQ(device_label, u"SFC_PCB02_V100");
    EXPECT_EQ(driver_label, u"RURIVA");
    EXPECT_EQ(bootloader_label, u"");
    EXPECT_EQ(device_build, 20210926);
    EXPECT_FALSE(device_in_boot);
    EXPECT_FALSE(has_boot_block);
    EXPECT_EQ(device_id, emu_.device().id);

    // Without a boot block exactly one command goes out: F0 04 carrying the
    // block's own bytes 3..509.
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].size(), 512u);
    EXPECT_EQ(files[0][1], 0xF0);
    EXPECT_EQ(files[0][2], 0x04);
    emu::Bytes block = emu_.device().info_block();
    // The range 3..509 leaves out the marker, the class and command bytes, and the two CRC bytes
    // at 510 and 511, which differ from the block's own.
    EXPECT_TRUE(std::equal(files[0].begin() + 3, files[0].begin() + 510, block.begin() + 3));
}

// A boot label alone marks a boot block: the id comes from the boot block's bytes and no command
// file is written.
TEST_F(LinkTest, BootBlockGivesTheIdWithoutACommand) {
    emu_.add_device_drive();
    emu_.device().boot_label = "BOOT_SFC_V2_400";
    emu_.device().boot_device_id = {{9, 8, 7, 6, 5, 4, 3, 2}};
    ASSERT_TRUE(open_device());
    EXPECT_TRUE(has_boot_block);
    EXPECT_EQ(bootloader_label, u"BOOT_SFC_V2_400");
    EXPECT_EQ(device_id, (DeviceId{{9, 8, 7, 6, 5, 4, 3, 2}}));
    EXPECT_TRUE(emu_.command_files().empty());
}

// An id whose first four bytes are 0xFF also counts as a boot block, though there is no boot
// label, so bootloader_label stays empty.
TEST_F(LinkTest, AllOnesIdMarksABootBlock) {
    emu_.add_device_drive();
    emu_.device().id = {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}};
    ASSERT_TRUE(open_device());
    EXPECT_TRUE(has_boot_block);
    EXPECT_EQ(bootloader_label, u"");
}

TEST_F(LinkTest, LabelsBuildNumbersAndBootState) {
    // A BOOT_ prefix sets device_in_boot. The build number takes the leading digits, so "123x5"
    // gives 123 and "abc" gives 0. The 70-character label is cut to 61.
    struct Case {
        std::string label, build;
        std::u16string shown;
        std::int32_t build_value;
        bool in_boot;
    } cases[] = {
        {"BOOT_SFC_V2_400", "20210924", u"BOOT_SFC_V2_400", 20210924, true},
        {"SFC_PCB02_V200", "abc", u"SFC_PCB02_V200", 0, false},
        {"SFC_X", "123x5", u"SFC_X", 123, false},
        {std::string(70, 'L'), "1", std::u16string(61, u'L'), 1, false},
    };
    emu_.add_device_drive();
    // The one drive is reused; each open reads label and build afresh, so nothing carries over
    // from the previous row.
    for (const Case& c : cases) {
        emu_.device().label = c.label;
        emu_.device().build_text = c.build;
        ASSERT_TRUE(open_device()) << c.label;
        EXPECT_EQ(device_label, c.shown);
        EXPECT_EQ(device_build, c.build_value) << c.build;
        EXPECT_EQ(device_in_boot, c.in_boot) << c.label;
    }
}

// Only the FIRST drive qualifies, and it is picked ahead of RURIVA. Passed over are the fixed
// drive, the labels "1SFC" and "sfc", the file cut to 9192 bytes and the drive with no file. Its
// volume label becomes driver_label.
TEST_F(LinkTest, OnlyRemovableDrivesWithAValidBlockQualifyAndTheFirstWins) {
    emu_.add_drive(u"/fixed/", false).files["Q-DRIVER.DMP"] = block_with_label("SFC_FIXED");
    emu_.add_drive(u"/media/user/DIGIT/", true).files["Q-DRIVER.DMP"] = block_with_label("1SFC");
    emu_.add_drive(u"/media/user/LOWER/", true).files["Q-DRIVER.DMP"] = block_with_label("sfc");
    emu::Bytes shorter = block_with_label("SFC_SHORT");
    shorter.resize(8192 + 1000);
    emu_.add_drive(u"/media/user/SHORT/", true).files["Q-DRIVER.DMP"] = shorter;
    emu_.add_drive(u"/media/user/EMPTY/", true);
    emu_.add_drive(u"/media/user/FIRST/", true, u"FIRST").files["Q-DRIVER.DMP"] = block_with_label("SFC_FIRST");
    emu_.add_device_drive(u"/media/user/RURIVA/", u"RURIVA");
    ASSERT_TRUE(open_device());
    EXPECT_EQ(drive_root, u"/media/user/FIRST/");
    EXPECT_EQ(device_label, u"SFC_FIRST");
    EXPECT_EQ(driver_label, u"FIRST");
}

// With an answering HID face the open stops there: the label comes from the HID reply, build and
// the other labels stay empty, and no drive file is read.
TEST_F(LinkTest, HidFaceIsTriedFirstAndTwice) {
    emu_.add_device_drive();
    emu_.device().hid_face = emu::HidFace::Answering;
    emu_.device().label = "BOOT_SFC_L072_V002";
    ASSERT_TRUE(open_device());
    EXPECT_TRUE(hid_mode);
    EXPECT_TRUE(device_in_boot);
    EXPECT_EQ(device_label, u"BOOT_SFC_L072_V002");
    EXPECT_EQ(device_id, emu_.device().id);
    EXPECT_EQ(device_build, 0);
    EXPECT_EQ(driver_label, u"");
    EXPECT_EQ(bootloader_label, u"");
    EXPECT_FALSE(has_boot_block);
    EXPECT_TRUE(drive_root.empty());
    EXPECT_TRUE(events_of(emu::Event::FileRead).empty()) << "drives must not be scanned";
    // Report 0x11, its reply, report 0x10, its reply; the rest of each report
    // zero, every transfer with the 100 ms time-out.
    std::vector<emu::Event> hid;
    for (const auto& e : emu_.log())
        if (e.kind == emu::Event::HidWrite || e.kind == emu::Event::HidRead) hid.push_back(e);
    // Two report-and-reply pairs: writes at even positions, reads at odd ones.
    ASSERT_EQ(hid.size(), 4u);
    for (std::size_t i = 0; i < hid.size(); ++i) {
        EXPECT_EQ(hid[i].kind, i % 2 == 0 ? emu::Event::HidWrite : emu::Event::HidRead) << i;
        EXPECT_EQ(hid[i].timeout_ms, 100) << i;
    }
    EXPECT_EQ(hid[0].bytes[0], 0x11);
    EXPECT_EQ(hid[2].bytes[0], 0x10);
    for (std::size_t i : {0u, 2u})
        EXPECT_TRUE(std::all_of(hid[i].bytes.begin() + 1, hid[i].bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(emu_.hid_enumerations(), 1);

    // A drive-face command now writes nothing.
    std::uint8_t s[512] = {0, 0x0F, 0x01};
    // In HID mode send_command returns 0 bytes written.
    EXPECT_EQ(send_command(s, 512), 0);

    emu_.device().hid_face = emu::HidFace::Absent;
    int before = emu_.hid_enumerations();
    ASSERT_TRUE(open_device());
    EXPECT_FALSE(hid_mode);
    // With no HID face the open enumerates twice before it falls back to the drive face.
    EXPECT_EQ(emu_.hid_enumerations(), before + 2);
}

TEST_F(LinkTest, SilentOrFailingHidFaceStillOpensWithEmptyValues) {
    const std::string io_error = "err 5: Input/output error\n";
    struct Case {
        emu::HidFace face;
        std::string printed;
    } cases[] = {
        {emu::HidFace::Silent, ""},
        // Both reports and both replies fail, one line each.
        {emu::HidFace::Failing, io_error + io_error + io_error + io_error},
    };
    emu_.device().label = "BOOT_SFC_V2_V002";
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.face));
        emu_.device().hid_face = c.face;
        // Preset to all ones so the check below shows the open resets the id rather than leaving
        // it.
        device_id = DeviceId{{1, 1, 1, 1, 1, 1, 1, 1}};
        testing::internal::CaptureStdout();
        ASSERT_TRUE(open_device());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_TRUE(hid_mode);
        EXPECT_EQ(device_label, u"");
        EXPECT_FALSE(device_in_boot);
        EXPECT_EQ(device_id, DeviceId{});
    }
}

// With the drive face switched off after a good open, the next open fails. Labels, build and root
// are cleared, but the id from the good open remains.
TEST_F(LinkTest, FailedOpenClearsEverythingButTheId) {
    emu_.add_device_drive();
    ASSERT_TRUE(open_device());
    DeviceId id = device_id;
    emu_.device().drive_face = false;
    EXPECT_FALSE(open_device());
    EXPECT_EQ(device_label, u"");
    EXPECT_EQ(driver_label, u"");
    EXPECT_EQ(device_build, 0);
    EXPECT_TRUE(drive_root.empty());
    EXPECT_EQ(device_id, id);
}

// Without a boot block the id comes from the reply to F0 04. When that
// command file or its reply is lost, the id would be an earlier answer (here
// all-ones, which would also pass for a boot block) or the request's own
// bytes, and the firmware update and the NES scrambling key with it: the
// open finds no device, and the id of the last open stays.
TEST_F(LinkTest, AnOpenWhoseIdRequestOrItsReplyIsLostFindsNoDevice) {
    enum Fault { LostFile, CutFile, LostReply };
    emu_.add_device_drive();
    for (Fault fault : {LostFile, CutFile, LostReply}) {
        SCOPED_TRACE(fault);
        // The all-ones prefix makes this first open take the boot-block path, so earlier holds
        // that all-ones id.
        emu_.device().id = {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}};
        ASSERT_TRUE(open_device());
        const DeviceId earlier = device_id;
        // An id without the all-ones prefix forces the F0 04 request on the next open.
        emu_.device().id = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
        emu_.clear_log();
        // LostFile drops the request file, CutFile leaves room for only 500 bytes so the 512-byte
        // sector is cut, and LostReply drops the reply.
        if (fault == LostFile) emu_.device().lose_command = {0xF0, 0x04, 1};
        if (fault == CutFile) emu_.device().drive_room = 500;
        if (fault == LostReply) emu_.device().lose_reply = {0xF0, 0x04, 1};

        EXPECT_FALSE(open_device());
        EXPECT_EQ(device_id, earlier);
        EXPECT_FALSE(has_boot_block);
        EXPECT_TRUE(drive_root.empty());
        EXPECT_EQ(device_label, u"");
        EXPECT_EQ(driver_label, u"");
        EXPECT_EQ(device_build, 0);
        if (fault == LostFile) {
            EXPECT_TRUE(emu_.device().lose_command.lost);
        }
        if (fault == LostReply) {
            EXPECT_TRUE(emu_.device().lose_reply.lost);
        }
        // Nothing but the request went out.
        EXPECT_EQ(events_of(emu::Event::CommandFile).size(), fault == LostFile ? 0u : 1u);

        // With the faults removed, the next open sends F0 04 again and takes the new id from its
        // reply.
        emu_.device().lose_command = {};
        emu_.device().lose_reply = {};
        emu_.device().drive_room = -1;
        ASSERT_TRUE(open_device());
        EXPECT_EQ(device_id, emu_.device().id);
        EXPECT_FALSE(has_boot_block);
    }
}

}  // namespace
