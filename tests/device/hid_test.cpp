/*
 * Checks the HID link against the emulator. Each test starts from LinkTest's fresh emulated
 * device, set to answer, and opens it through hid_open with vendor, product, usage-page and usage
 * filters. It then drives hid_write_report and hid_read_report and checks what the emulator
 * counted or returned. hid_open takes the number of devices to open as its first argument, and a
 * later call replaces what an earlier one opened, so each test opens before any transfer and
 * addresses devices by index from 0. Printed errors are checked by capturing stdout.
 */
#include "link_fixture.h"

#include <cstring>

namespace {

class HidTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // Answering is the face under which a written report gets a reply; tests that need a
        // silent or failing device switch it after SetUp.
        emu_.device().hid_face = emu::HidFace::Answering;
    }
};

// A count of 0 only releases what is open: the enumeration counter taken before the call must not
// move.
TEST_F(HidTest, OpenCountZeroClosesAndDoesNotEnumerate) {
    ASSERT_EQ(hid_open(1, kHidVendorId, kHidProductId, -1, -1), 1);
    EXPECT_EQ(emu_.open_hid_handles(), 1);
    int enumerations = emu_.hid_enumerations();
    EXPECT_EQ(hid_open(0, kHidVendorId, kHidProductId, -1, -1), 0);
    EXPECT_EQ(emu_.open_hid_handles(), 0);
    EXPECT_EQ(emu_.hid_enumerations(), enumerations);
}

TEST_F(HidTest, SecondOpenClosesTheFirstDeviceBeforeItEnumerates) {
    ASSERT_EQ(hid_open(1, kHidVendorId, kHidProductId, -1, -1), 1);
    ASSERT_EQ(hid_open(1, kHidVendorId, kHidProductId, -1, -1), 1);
    // Zero handles open when the second enumeration ran shows the first device was closed before
    // the scan, not after it.
    EXPECT_EQ(emu_.hid_handles_at_last_enumeration(), 0);
    EXPECT_EQ(emu_.open_hid_handles(), 1);
}

TEST_F(HidTest, FiltersOnIdsAndUsage) {
    // Both extra devices carry usage page 0xFF00 and usage 1, like the emulated one; one of them
    // shares its vendor id, so a vendor-only filter finds two and no filter finds three.
    emu_.other_hid.push_back(platform::HidInfo{"", 0x0483, 0x1234, 0xFF00, 1});
    emu_.other_hid.push_back(platform::HidInfo{"", 0x1111, 0x5750, 0xFF00, 1});
    struct Case {
        int vid, pid, page, usage, opened;
    } cases[] = {
        {kHidVendorId, kHidProductId, -1, -1, 1},
        {kHidVendorId, kHidProductId, 0, 0, 1},
        {kHidVendorId, kHidProductId, 0xFF00, 0x01, 1},
        {kHidVendorId, kHidProductId, 0x0001, -1, 0},
        {kHidVendorId, kHidProductId, -1, 0x02, 0},
        {0, 0, -1, -1, 3},  // no filter at all
        {kHidVendorId, 0, -1, -1, 2},
        {0x9999, kHidProductId, -1, -1, 0},
    };
    // Each case asks for up to 5 devices, so the expected count is the number that match; the
    // second and third rows show that 0 or -1 for page or usage filters nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(hid_open(5, c.vid, c.pid, c.page, c.usage), c.opened)
            << std::hex << c.vid << ":" << c.pid << " page " << c.page << " usage " << c.usage;
    }
    // Count caps what is opened, in enumeration order.
    EXPECT_EQ(hid_open(2, 0, 0, -1, -1), 2);
}

TEST_F(HidTest, TransfersCopyThePayloadAndHonourTheLengthLimit) {
    ASSERT_EQ(hid_open(1, kHidVendorId, kHidProductId, -1, -1), 1);
    // 515 is the longest report length the write accepts; only byte 0 is set and the rest are
    // zero.
    std::uint8_t report[515] = {0x10};
    EXPECT_EQ(hid_write_report(0, report, 64, kHidTimeoutMs), 64);
    std::uint8_t reply[64];
    std::memset(reply, 0xAA, sizeof reply);
    EXPECT_EQ(hid_read_report(0, reply, 64, kHidTimeoutMs), 64);
    // The answering device replies with its 8-byte id followed by a zero byte.
    EXPECT_EQ(0, std::memcmp(reply, emu_.device().id.data(), 8));
    EXPECT_EQ(reply[8], 0);

    // A reply shorter than asked for: 64 payload bytes is all a report holds.
    EXPECT_EQ(hid_write_report(0, report, 64, kHidTimeoutMs), 64);
    std::uint8_t big[515];
    // Asking for 515 bytes still yields 64, the size of one reply report.
    EXPECT_EQ(hid_read_report(0, big, 515, kHidTimeoutMs), 64);

    EXPECT_EQ(hid_write_report(0, report, 515, kHidTimeoutMs), 515);
    // Refused before any transfer: -1 without an error line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(hid_write_report(0, report, 516, kHidTimeoutMs), -1);
    EXPECT_EQ(hid_read_report(0, big, 516, kHidTimeoutMs), -1);
    EXPECT_EQ(hid_write_report(1, report, 64, kHidTimeoutMs), -1);  // no such device
    EXPECT_EQ(hid_read_report(1, big, 64, kHidTimeoutMs), -1);
    // Length limits and unknown indexes print nothing, unlike the system errors checked in
    // SystemErrorsPrintOneLineEach.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(HidTest, SilentDeviceTimesOutAndTheNextTransferStillWorks) {
    emu_.device().hid_face = emu::HidFace::Silent;
    ASSERT_EQ(hid_open(1, kHidVendorId, kHidProductId, -1, -1), 1);
    std::uint8_t report[64] = {0x11};
    std::uint8_t reply[64];
    EXPECT_EQ(hid_write_report(0, report, 64, kHidTimeoutMs), 64);
    testing::internal::CaptureStdout();
    // A time-out reads as 0 bytes rather than -1.
    EXPECT_EQ(hid_read_report(0, reply, 64, kHidTimeoutMs), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a time-out is no error";
    // Back on Answering, the next write and read both move 64 bytes, so the time-out left nothing
    // behind that spoils later transfers.
    emu_.device().hid_face = emu::HidFace::Answering;
    EXPECT_EQ(hid_write_report(0, report, 64, kHidTimeoutMs), 64);
    EXPECT_EQ(hid_read_report(0, reply, 64, kHidTimeoutMs), 64);
}

TEST_F(HidTest, SystemErrorsPrintOneLineEach) {
    ASSERT_EQ(hid_open(1, kHidVendorId, kHidProductId, -1, -1), 1);
    // Failing is set after the open, so only the transfers fail; each failed call returns -1 and
    // prints its own errno line, hence two identical lines.
    emu_.device().hid_face = emu::HidFace::Failing;
    std::uint8_t report[64] = {0x11};
    testing::internal::CaptureStdout();
    EXPECT_EQ(hid_write_report(0, report, 64, kHidTimeoutMs), -1);
    EXPECT_EQ(hid_read_report(0, report, 64, kHidTimeoutMs), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "err 5: Input/output error\nerr 5: Input/output error\n");
}

}  // namespace
