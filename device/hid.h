// HID report transport: the face the device shows in its bootloader.
#pragma once

#include <cstdint>

constexpr int kHidReportSize = 64;
constexpr int kHidTimeoutMs = 100;
constexpr int kHidVendorId = 0x0483;
constexpr int kHidProductId = 0x5750;

// Codes of the output reports (payload byte 0).
enum HidReportCode : std::uint8_t {
    kReportDeviceId = 0x10,
    kReportLabel = 0x11,
    kReportReboot = 0x14,
    kReportPageCrc = 0x16,
    kReportErasePage = 0x17,
    kReportProgram56 = 0x19,
    kReportProgram32 = 0x81,
};

// 64 payload bytes; byte 0 is the report code.
struct HidReport {
    std::uint8_t bytes[kHidReportSize];
};

// Closes the devices of the previous open, then opens at most count devices
// that pass the filters (a value below 1 does not filter) and returns how many.
int hid_open(int count, int vendor_id, int product_id, int usage_page, int usage);
// Returns the payload bytes copied, 0 on time-out, -1 on error.
int hid_read_report(int index, std::uint8_t* destination, int length, int timeout_ms);
// Returns the payload bytes written, 0 on time-out, -1 on error.
int hid_write_report(int index, const std::uint8_t* source, int length, int timeout_ms);
// Prints the calling thread's last system error as "err %ld: %ls\n" to stdout.
void print_last_error();
// Number of devices the last hid_open left open.
int hid_open_count();
