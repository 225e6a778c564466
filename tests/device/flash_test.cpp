/*
 * Tests the flash and reboot commands against an emulated bootloader on both faces. The drive face
 * writes command files of 512-byte sectors; the HID face writes 64-byte reports and reads a reply
 * for most of them. The FlashCommands fixture installs a Bootloader of a given kind and opens the
 * device on the face it shows. It then clears the log, so each test sees only the events of its
 * own calls. Tests compare the exact bytes sent, the return values (bytes written on the drive
 * face, 1 per HID command), the emulated flash contents and the page CRC read back.
 */
#include "device/flash.h"
#include "device/local_files.h"
#include "emulator/bootloader.h"
#include "link_fixture.h"
#include "tests/emulator/sfc_fixture.h"

#include <string>
#include <vector>

namespace {

using emu::BootKind;
using emu::Bootloader;
using emu::BootloaderSetup;
using emu::Bytes;
using emu::Event;

// A page 5 KB above the application base, the target of most page commands here.
constexpr std::uint32_t kA = Bootloader::kAppBase + 5 * 1024;

class FlashCommands : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // The device drive is added before any bootloader is installed, so an open on the drive
        // face can find it.
        emu_.add_device_drive();
    }

    // Installs the bootloader and opens the device on whichever face it shows.
    Bootloader& start(BootKind kind, bool in_boot, bool boot_on_hid) {
        BootloaderSetup setup;
        setup.kind = kind;
        setup.start_in_boot = in_boot;
        setup.boot_on_hid = boot_on_hid;
        Bootloader& b = Bootloader::install(emu_.device(), setup);
        EXPECT_TRUE(open_device());
        // The HID face is expected only when the device starts in its bootloader and that
        // bootloader shows itself over HID.
        EXPECT_EQ(hid_mode, in_boot && boot_on_hid);
        emu_.clear_log();
        // Log and command counter are reset after the open, so later checks see only the test's
        // own files and reports.
        command_counter = 0;
        return b;
    }

    // The page as the update sends it: each byte combined with the device id.
    Bytes combined(const Bytes& image, std::uint32_t address) const {
        Bytes out(image);
        // Each byte is XORed with the id byte picked by its absolute address mod 8. The emulated
        // bootloader undoes this, as the read_flash checks against the plain image show.
        for (std::size_t k = 0; k < out.size(); ++k) out[k] ^= device_id[(address + k) % 8];
        return out;
    }

    std::vector<Event> events(Event::Kind kind) { return events_of(kind); }

    // Every report and reply of the HID face waits at most 100 ms.
    void expect_hid_timeouts() {
        // Counting transfers makes a test with no HID traffic fail instead of passing with nothing
        // checked.
        int transfers = 0;
        for (const Event& e : emu_.log()) {
            if (e.kind != Event::HidWrite && e.kind != Event::HidRead) continue;
            ++transfers;
            EXPECT_EQ(e.timeout_ms, 100);
        }
        EXPECT_GT(transfers, 0);
    }
};

// A page whose CRC-16/XMODEM is the given value: the last two bytes cancel
// the rest and put the wanted remainder in place.
Bytes page_with_crc16(std::uint16_t wanted) {
    Bytes page = test_image(1024, 9);
    std::uint16_t rest = crc16_xmodem(page.data(), 1022);
    // CRC-16/XMODEM starts at zero with no final XOR. Appending two bytes t to the state rest
    // therefore gives the CRC of the two bytes rest^t alone. The loop finds v with crc(v) ==
    // wanted and writes tail = rest^v, so the whole page's CRC is wanted; the caller asserts this.
    for (std::uint32_t v = 0; v < 0x10000; ++v) {
        std::uint8_t two[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        if (crc16_xmodem(two, 2) != wanted) continue;
        std::uint16_t tail = static_cast<std::uint16_t>(rest ^ v);
        page[1022] = static_cast<std::uint8_t>(tail >> 8);
        page[1023] = static_cast<std::uint8_t>(tail);
        break;
    }
    return page;
}

// The two files of a drive-face reboot: the same sector but for byte 2 and the CRC.
void expect_reboot_pair(const std::vector<Event>& files, std::uint8_t flag) {
    // Two 512-byte files under different names. The first is F0 07 with the flag in bytes 3 and 4
    // and zeros up to 510. The second matches it except for byte 2, which is 0xFF. Each has its
    // own CRC high byte first, and the CRCs differ because byte 2 does.
    ASSERT_EQ(files.size(), 2u);
    const Bytes& first = files[0].bytes;
    const Bytes& second = files[1].bytes;
    ASSERT_EQ(first.size(), 512u);
    ASSERT_EQ(second.size(), 512u);
    EXPECT_NE(files[0].name, files[1].name);
    EXPECT_EQ(first[1], 0xF0);
    EXPECT_EQ(first[2], 0x07);
    EXPECT_EQ(second[2], 0xFF);
    EXPECT_EQ(first[3], flag);
    EXPECT_EQ(first[4], flag);
    EXPECT_TRUE(zero_between(first, 5, 510));
    for (std::size_t i = 0; i < 510; ++i) {
        if (i == 2) continue;
        EXPECT_EQ(first[i], second[i]) << "byte " << i;
    }
    for (const Bytes* s : {&first, &second}) {
        std::uint16_t crc = crc16_xmodem(s->data(), 510);
        EXPECT_EQ((*s)[510], crc >> 8);
        EXPECT_EQ((*s)[511], crc & 0xFF);
    }
    EXPECT_NE(first[510] << 8 | first[511], second[510] << 8 | second[511]);
}

TEST_F(FlashCommands, DriveRebootIntoTheBootloader) {
    Bootloader& b = start(BootKind::V2_V002, false, false);
    // The drive reboot returns 512 though two files go out; flag 1 leads into the bootloader, flag
    // 0 out of it.
    EXPECT_EQ(reboot_device(true), 512);
    expect_reboot_pair(events(Event::CommandFile), 1);
    EXPECT_TRUE(b.in_boot());
}

TEST_F(FlashCommands, DriveRebootOutOfTheBootloader) {
    Bootloader& b = start(BootKind::V2_400, true, false);
    EXPECT_EQ(reboot_device(false), 512);
    expect_reboot_pair(events(Event::CommandFile), 0);
    EXPECT_FALSE(b.in_boot());
}

TEST_F(FlashCommands, HidRebootCarriesTheGuardOnlyIntoTheBootloaderAndReadsNothing) {
    Bootloader& b = start(BootKind::V2_V002, true, true);
    // A HID reboot writes a single report, reads no reply and returns 1.
    EXPECT_EQ(reboot_device(true), 1);
    EXPECT_EQ(b.reboots(), 1);
    EXPECT_TRUE(b.in_boot());
    EXPECT_EQ(reboot_device(false), 1);
    EXPECT_FALSE(b.in_boot());
    auto writes = events(Event::HidWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(events(Event::HidRead).empty());
    EXPECT_TRUE(emu_.command_files().empty());
    Bytes into(64, 0), out(64, 0);
    into[0] = out[0] = 0x14;
    // Report 0x14 into the bootloader carries kRebootGuard little-endian at bytes 4..7; the report
    // out of it leaves those bytes zero.
    for (std::size_t i = 0; i < 4; ++i) into[4 + i] = static_cast<std::uint8_t>(kRebootGuard >> (8 * i));
    EXPECT_EQ(writes[0].bytes, into);
    EXPECT_EQ(writes[1].bytes, out);
    expect_hid_timeouts();
}

TEST_F(FlashCommands, RebootedDeviceShowsItsOtherFaceAtTheNextOpen) {
    // The device starts in its application on the drive face, but its bootloader answers over HID.
    // So the reboot into boot makes the next open find the HID face, and the reboot out restores
    // the drive face and application label.
    start(BootKind::V2_V002, false, true);
    reboot_device(true);
    ASSERT_TRUE(open_device());
    EXPECT_TRUE(hid_mode);
    EXPECT_TRUE(device_in_boot);
    EXPECT_EQ(device_label, u"BOOT_SFC_V2_V002");
    reboot_device(false);
    ASSERT_TRUE(open_device());
    EXPECT_FALSE(hid_mode);
    EXPECT_FALSE(device_in_boot);
    EXPECT_EQ(device_label, u"SFC_PCB02_FW400");
}

TEST_F(FlashCommands, UpdatePrepareOnTheDriveFace) {
    Bootloader& b = start(BootKind::V2_400, true, false);
    EXPECT_EQ(send_update_prepare(), 512);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0][1], 0xF0);
    EXPECT_EQ(files[0][2], 0x0A);
    EXPECT_TRUE(zero_between(files[0], 3, 510));
    // The CRC bytes of a sector holding only marker, F0 and 0A with zero parameters.
    EXPECT_EQ(files[0][510], 0xB2);
    EXPECT_EQ(files[0][511], 0xE2);
    EXPECT_EQ(b.prepares(), 1);
}

TEST_F(FlashCommands, UpdatePrepareOnTheHidFaceWritesNothing) {
    Bootloader& b = start(BootKind::V2_400, true, true);
    // The prepare has no HID form: it returns 0, logs nothing and the bootloader counts no
    // prepare.
    EXPECT_EQ(send_update_prepare(), 0);
    EXPECT_TRUE(emu_.log().empty());
    EXPECT_EQ(b.prepares(), 0);
}

TEST_F(FlashCommands, DrivePageCrcArrivesLittleEndian) {
    Bootloader& b = start(BootKind::V2_400, true, false);
    Bytes page = page_with_crc16(0x84C0);
    ASSERT_EQ(crc16_xmodem(page.data(), page.size()), 0x84C0);
    b.load_flash(kA, page);
    EXPECT_EQ(flash_page_crc(kA), 0x84C0u);
    Bytes reply = emu_.device().reply_file_contents();
    // The reply holds the CRC low byte first, C0 84, and flash_page_crc reassembles 0x84C0.
    EXPECT_EQ(reply[0], 0xC0);
    EXPECT_EQ(reply[1], 0x84);
    auto log = emu_.log();
    // Exactly one command file, 0xE2 with the 4-byte little-endian address at 3..6, then one read
    // of Q-DRIVER.DMP from offset 0.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes[2], 0xE2);
    EXPECT_EQ(field_le(log[0].bytes, 3, 4), kA);
    EXPECT_TRUE(zero_between(log[0].bytes, 7, 510));
    EXPECT_EQ(log[1].kind, Event::FileRead);
    EXPECT_EQ(log[1].name, "Q-DRIVER.DMP");
    EXPECT_EQ(log[1].offset, 0u);

    // An erased page under the old bootloader: CRC-16/XMODEM of 1 KB of 0xFF.
    b.load_flash(kA, Bytes(1024, 0xFF));
    // 0xC084 is the byte swap of 0x84C0, so reading either reply in the wrong order would give the
    // other value.
    EXPECT_EQ(flash_page_crc(kA), 0xC084u);
}

TEST_F(FlashCommands, DrivePageCrcWithoutReplyIsZero) {
    start(BootKind::V2_400, true, false);
    // With a reply limit of 0 the reply file yields no bytes, and the CRC reads as 0.
    emu_.device().reply_limit = 0;
    EXPECT_EQ(flash_page_crc(kA), 0u);
}

// The reply file still holds the answer to the query before, here the
// erased value of another page: it must not pass for this page's CRC.
TEST_F(FlashCommands, DrivePageCrcWhoseQueryNeverWentOutIsZero) {
    Bootloader& b = start(BootKind::V2_400, true, false);
    enum Fault { NoCommandFile, CutCommandFile };
    for (Fault fault : {NoCommandFile, CutCommandFile}) {
        SCOPED_TRACE(fault);
        // Each round first removes the previous round's fault. It then primes the reply file with
        // the neighbour page's erased CRC, 0xC084.
        emu_.device().refuse_create = false;
        emu_.device().drive_room = -1;
        b.load_flash(kA + 1024, Bytes(1024, 0xFF));
        ASSERT_EQ(flash_page_crc(kA + 1024), 0xC084u);
        b.load_flash(kA, page_with_crc16(0x84C0));
        // Either the command file cannot be created, or only 511 bytes fit and the 512-byte sector
        // is cut. In both cases the result is 0, not the stale 0xC084.
        if (fault == NoCommandFile) emu_.device().refuse_create = true;
        if (fault == CutCommandFile) emu_.device().drive_room = 511;
        EXPECT_EQ(flash_page_crc(kA), 0u);
    }
    emu_.device().refuse_create = false;
    emu_.device().drive_room = -1;
}

TEST_F(FlashCommands, DrivePageCrcOfAOneByteReplyKeepsOnlyThatByte) {
    Bootloader& b = start(BootKind::V2_400, true, false);
    b.load_flash(kA, page_with_crc16(0x84C0));
    emu_.device().reply_limit = 1;
    emu_.device().short_read_fill = 0xEE;  // what a platform's whole block may leave behind
    // Only the byte C0 counts; the upper byte is zero, not the 0xEE left behind it.
    EXPECT_EQ(flash_page_crc(kA), 0x00C0u);
}

TEST_F(FlashCommands, HidPageCrcWithoutReplyIsZero) {
    start(BootKind::V2_V002, true, true);
    // The HID face is silenced after the open; with no reply the CRC reads as 0.
    emu_.device().hid_face = emu::HidFace::Silent;
    EXPECT_EQ(flash_page_crc(kA), 0u);
}

TEST_F(FlashCommands, DriveProgramOfAPageIsOneFileOfFourSectors) {
    Bootloader& b = start(BootKind::V2_V002, true, false);
    Bytes image = test_image(1024, 4);
    Bytes sent = combined(image, kA);
    flash_erase_page(kA);
    // The erase file is cleared from the log, so only the program file is counted. It is one file
    // of four 512-byte sectors, hence 2048.
    emu_.clear_log();
    EXPECT_EQ(flash_program(kA, sent.data(), 1024), 2048);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].size(), 2048u);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        Bytes s(files[0].begin() + static_cast<std::ptrdiff_t>(512 * k),
                files[0].begin() + static_cast<std::ptrdiff_t>(512 * (k + 1)));
        EXPECT_EQ(s[0], 0x5A);
        EXPECT_EQ(s[1], 0xF0);
        EXPECT_EQ(s[2], 0xE4);
        // Sector k writes 256 bytes at kA + 256k. The length goes in bytes 7..8 and bytes 9..11
        // are zero. The data fills 12..267, zeros run to 509, and the CRC is at 510..511, high
        // byte first.
        EXPECT_EQ(field_le(s, 3, 4), kA + 256 * k);
        EXPECT_EQ(field_le(s, 7, 2), 256u);
        EXPECT_TRUE(zero_between(s, 9, 12));
        EXPECT_TRUE(std::equal(sent.begin() + static_cast<std::ptrdiff_t>(256 * k),
                               sent.begin() + static_cast<std::ptrdiff_t>(256 * (k + 1)), s.begin() + 12));
        EXPECT_TRUE(zero_between(s, 268, 510));
        std::uint16_t crc = crc16_xmodem(s.data(), 510);
        EXPECT_EQ(s[510] << 8 | s[511], crc);
    }
    EXPECT_EQ(b.read_flash(kA, 1024), image);
    // For this bootloader the drive face gives the low 16 bits of the page's CRC-32.
    EXPECT_EQ(flash_page_crc(kA), crc32_of(image.data(), 1024) & 0xFFFF);
}

TEST_F(FlashCommands, DriveProgramOf300BytesEndsInAShortZeroFilledSector) {
    start(BootKind::V2_V002, true, false);
    Bytes data = test_image(300, 5);
    // 300 = 256 + 44, so two sectors, 1024 bytes. The second addresses kA + 256 with length 44,
    // and zeros follow its data.
    EXPECT_EQ(flash_program(kA, data.data(), 300), 1024);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].size(), 1024u);
    Bytes second(files[0].begin() + 512, files[0].end());
    EXPECT_EQ(field_le(files[0], 7, 2), 256u);
    EXPECT_EQ(field_le(second, 3, 4), kA + 256);
    EXPECT_EQ(field_le(second, 7, 2), 44u);
    EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), second.begin() + 12));
    EXPECT_TRUE(zero_between(second, 12 + 44, 510));
}

TEST_F(FlashCommands, DriveProgramOfNothingWritesNoFile) {
    start(BootKind::V2_V002, true, false);
    std::uint8_t byte = 0;
    // Zero bytes return 0 and write no file.
    EXPECT_EQ(flash_program(kA, &byte, 0), 0);
    EXPECT_TRUE(emu_.command_files().empty());
}

TEST_F(FlashCommands, HidProgramOfAPageIsNineteenReports) {
    Bootloader& b = start(BootKind::V2_400, true, true);
    Bytes image = test_image(1024, 6);
    Bytes sent = combined(image, kA);
    EXPECT_EQ(flash_erase_page(kA), 1);
    emu_.clear_log();
    EXPECT_EQ(flash_program(kA, sent.data(), 1024), 1);
    auto writes = events(Event::HidWrite);
    // 1024 = 18 × 56 + 16, so 19 reports, each with a reply.
    ASSERT_EQ(writes.size(), 19u);
    EXPECT_EQ(events(Event::HidRead).size(), 19u);
    for (std::size_t k = 0; k < 19; ++k) {
        SCOPED_TRACE(k);
        const Bytes& r = writes[k].bytes;
        // Each report is 0x19, with the address's low 24 bits in 1..3, the length in 4..5 and the
        // data from 6; bytes 62..63 are zero. Chunk 17 starts at 952, so bytes 22..61 of report 18
        // still hold sent[968..1008).
        std::uint32_t length = k < 18 ? 56 : 16;
        EXPECT_EQ(r[0], 0x19);
        EXPECT_EQ(field_le(r, 1, 3), (kA + 56 * k) & 0xFFFFFF);
        EXPECT_EQ(field_le(r, 4, 2), length);
        EXPECT_TRUE(std::equal(sent.begin() + static_cast<std::ptrdiff_t>(56 * k),
                               sent.begin() + static_cast<std::ptrdiff_t>(56 * k + length), r.begin() + 6));
        EXPECT_TRUE(zero_between(r, 62, 64));
    }
    // Behind the last 16 bytes the report still carries the previous chunk's.
    EXPECT_TRUE(std::equal(sent.begin() + 952 + 16, sent.begin() + 1008, writes[18].bytes.begin() + 22));
    EXPECT_EQ(b.read_flash(kA, 1024), image);
    // The V2_400 bootloader over HID returns CRC-16/XMODEM of the page.
    EXPECT_EQ(flash_page_crc(kA), crc16_xmodem(image.data(), 1024));
    expect_hid_timeouts();
}

TEST_F(FlashCommands, HidEraseAndCrcReportsCarryTheirAddresses) {
    Bootloader& b = start(BootKind::V2_V002, true, true);
    Bytes before = b.read_flash(kA - 1024, 1024);
    EXPECT_EQ(flash_erase_page(kA), 1);
    // Over HID this bootloader returns the full 32-bit value for the erased page; its drive face
    // returns only the low 16 bits, as the drive erase test shows.
    EXPECT_EQ(flash_page_crc(kA), 0xB83AFFF4u);
    auto writes = events(Event::HidWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(events(Event::HidRead).size(), 2u);
    // The erase report 0x17 carries a 4-byte address, and the CRC report 0x16 a 3-byte one.
    EXPECT_EQ(writes[0].bytes[0], 0x17);
    EXPECT_EQ(field_le(writes[0].bytes, 1, 4), kA);
    EXPECT_TRUE(zero_between(writes[0].bytes, 5, 64));
    EXPECT_EQ(writes[1].bytes[0], 0x16);
    EXPECT_EQ(field_le(writes[1].bytes, 1, 3), kA & 0xFFFFFF);
    EXPECT_TRUE(zero_between(writes[1].bytes, 4, 64));
    EXPECT_EQ(b.read_flash(kA, 1024), Bytes(1024, 0xFF));
    // The page below is untouched, so the erase covers only its own 1 KB.
    EXPECT_EQ(b.read_flash(kA - 1024, 1024), before);
    expect_hid_timeouts();
}

TEST_F(FlashCommands, DriveEraseIsOneSectorWithTheFullAddress) {
    Bootloader& b = start(BootKind::V2_V002, true, false);
    // The drive erase is one sector, 512 bytes, with command 0xE0 and the full 4-byte address.
    EXPECT_EQ(flash_erase_page(kA), 512);
    auto files = emu_.command_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0][2], 0xE0);
    EXPECT_EQ(field_le(files[0], 3, 4), kA);
    EXPECT_TRUE(zero_between(files[0], 7, 510));
    EXPECT_EQ(b.read_flash(kA, 1024), Bytes(1024, 0xFF));
    EXPECT_EQ(flash_page_crc(kA), 0xB83AFFF4u & 0xFFFF);
}

TEST_F(FlashCommands, Hid32ProgramOfAPageIsThirtyTwoReports) {
    Bootloader& b = start(BootKind::L072_V002, true, true);
    Bytes image = test_image(1024, 8);
    Bytes sent = combined(image, kA);
    // Eight erases at 128-byte steps cover the 1 KB at kA before its 32-bit CRC is read.
    for (std::uint32_t j = 0; j < 8; ++j) flash_erase_page(kA + 128 * j);
    EXPECT_EQ(flash_page_crc(kA), 0xEFB5AF2Eu);
    emu_.clear_log();
    EXPECT_EQ(flash_program_hid32(kA, sent.data(), 1024), 1);
    auto writes = events(Event::HidWrite);
    // 1024 / 32 = 32 reports of 0x81. Each has a 3-byte address and the length 32, zeros at 6..31,
    // then 32 data bytes from offset 32.
    ASSERT_EQ(writes.size(), 32u);
    EXPECT_EQ(events(Event::HidRead).size(), 32u);
    for (std::size_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        const Bytes& r = writes[k].bytes;
        EXPECT_EQ(r[0], 0x81);
        EXPECT_EQ(field_le(r, 1, 3), (kA + 32 * k) & 0xFFFFFF);
        EXPECT_EQ(field_le(r, 4, 2), 32u);
        EXPECT_TRUE(zero_between(r, 6, 32));
        EXPECT_TRUE(std::equal(sent.begin() + static_cast<std::ptrdiff_t>(32 * k),
                               sent.begin() + static_cast<std::ptrdiff_t>(32 * (k + 1)), r.begin() + 32));
    }
    EXPECT_EQ(b.read_flash(kA, 1024), image);
    // This bootloader returns the CRC-32 of the page.
    EXPECT_EQ(flash_page_crc(kA), crc32_of(image.data(), 1024));
    expect_hid_timeouts();
}

TEST_F(FlashCommands, Hid32RaggedTailIsPaddedNotOverread) {
    start(BootKind::L072_V002, true, true);
    // 40 bytes give one full report, then 8 data bytes at 32..39 with zeros from 40 to 63, so
    // nothing past the end of sent is read.
    Bytes sent = test_image(40, 2);
    EXPECT_EQ(flash_program_hid32(kA, sent.data(), 40), 1);
    auto writes = events(Event::HidWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(std::equal(sent.begin() + 32, sent.end(), writes[1].bytes.begin() + 32));
    EXPECT_TRUE(zero_between(writes[1].bytes, 40, 64));
}

}  // namespace
