// Device open and the device information every open refills.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The 1024 bytes at offset 8192 of the reply file.
struct DriverInfoBlock {
    char label[256];
    char boot_label[256];
    std::uint8_t boot_device_id[8];
    std::uint8_t unused[496];
    char build_text[8];
};
static_assert(sizeof(DriverInfoBlock) == 1024, "the information block is 1024 bytes");

using DeviceId = std::array<std::uint8_t, 8>;

constexpr int kLabelMax = 61;  // characters kept of a device label

// Written by open_device, read by the link and the systems, in the link's one
// user's thread (see drive_root in device/command.h).
extern std::u16string device_label;
extern std::u16string driver_label;
extern std::u16string bootloader_label;
extern std::int32_t device_build;
extern bool device_in_boot;
extern bool has_boot_block;
extern DeviceId device_id;
extern bool hid_mode;

// Finds the device, HID face first (two attempts), then the removable drives.
// False when neither face answers, and when the drive face's device id
// request (F0 04, sent without a boot block) or its reply was lost: the
// information is then cleared as for no device, device_id kept from the last
// open that succeeded.
bool open_device();
// The drive-face half of open_device.
bool scan_removable_drives();
