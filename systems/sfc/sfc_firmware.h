// SFC firmware update: image selection by the device label, and the steps
// the update job runs page by page (the SFC row's firmware entries).
#pragma once

#include <cstdint>

#include "systems/common/system_row.h"

constexpr int kFirmwarePages = 21;
constexpr int kFirmwareSize = kFirmwarePages * kFirmwarePageSize;  // 21504
// Device flash address of the image's first page; the bootloader sits below.
constexpr std::uint32_t kFirmwareBase = 0x08004000u;

// Build-number threshold: application firmware at or above it is current.
constexpr std::int32_t kFirmwareCurrentBuild = 20210924;

// What a page reads back as once erased.
constexpr std::uint16_t kErasedCrc16Ff = 0xC084;         // CRC-16/XMODEM of 1 KB of 0xFF
constexpr std::uint32_t kErasedCrc32Ff = 0xB83AFFF4u;    // CRC-32 of 1 KB of 0xFF
constexpr std::uint32_t kErasedCrc32Zero = 0xEFB5AF2Eu;  // CRC-32 of 1 KB of 0x00 (L072)

using FirmwarePageFn = int (*)(int offset);

// What the last prepare chose.
struct FirmwareTarget {
    const char16_t* expected_boot_label;
    FirmwarePageFn erase_fn;
    FirmwarePageFn write_fn;
    std::uint8_t* image;               // kFirmwareSize bytes; combined in place during a write, then restored
    const std::uint16_t* crc16_table;  // kFirmwarePages entries, or null
    const std::uint32_t* crc32_table;  // kFirmwarePages entries, or null
};

// Written by prepare, read by the steps: the update job's worker thread.
extern FirmwareTarget firmware_target;

// One image with its expected page checks, as built into the program.
struct FirmwareImage {
    std::uint8_t* image;  // null: not built in
    const std::uint16_t* crc16_table;
    const std::uint32_t* crc32_table;
};

// The two images prepare chooses from. They start as what the build embedded
// (null where the build-input folder held none); tests put their own in place
// before an update. Read by prepare in the update job's worker thread.
extern FirmwareImage firmware_pcb02;  // for BOOT_SFC_V2_400 (CRC-16) and BOOT_SFC_V2_V002 (CRC-32)
extern FirmwareImage firmware_l072;   // for BOOT_SFC_L072_V002 (CRC-32)

// Picks firmware_target from the device information of the last open and
// reboots a device running its application into the bootloader. The image
// size, or 0 when there is nothing to update.
int sfc_firmware_prepare();
// One step (FirmwareStep); the pointer is ignored. Non-zero on success.
int sfc_firmware_step(int offset, void* unused, int step);
// Sets the image fields of firmware_target.
void set_firmware_image(std::uint8_t* image, const std::uint16_t* crc16_table, const std::uint32_t* crc32_table);

// Make the page at offset erased; 1 or 0.
int erase_page_v2_400(int offset);
int erase_page_v2_v002(int offset);
int erase_page_l072_v002(int offset);
// Write the page at offset, combined with device_id, and check it; 1 or 0.
int write_page_v2_400(int offset);
int write_page_v2_v002(int offset);
int write_page_l072_v002(int offset);
