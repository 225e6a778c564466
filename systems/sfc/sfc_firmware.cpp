#include "systems/sfc/sfc_firmware.h"

#include "device/device_info.h"
#include "device/flash.h"
#include "systems/common/log_sink.h"
#include "systems/sfc/sfc_identify.h"

#include <QString>

#include <cstdio>
#include <string>

namespace {

// Starts with no "BOOT", so no bootloader can ever match it.
constexpr char16_t kNoBootloader[] = u"xxxxxxxxxxxxxxxx";

constexpr char16_t kBootV2_400[] = u"BOOT_SFC_V2_400";
constexpr char16_t kBootV2_V002[] = u"BOOT_SFC_V2_V002";
constexpr char16_t kBootL072_V002[] = u"BOOT_SFC_L072_V002";
constexpr char16_t kAppPcb02[] = u"SFC_PCB02_FW";  // 12 characters
constexpr char16_t kAppL072[] = u"SFC_L072_FW";    // 11 characters

// The L072 bootloader erases in rows of 128 bytes.
constexpr int kL072EraseRows = 8;
constexpr std::uint32_t kL072EraseRow = 128;

bool starts_with(const std::u16string& text, const char16_t* prefix) {
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// The page number of offset, or -1 when offset is not a page of the image:
// a page step never reaches below the application area (the bootloader) or
// past the image.
int page_of(int offset) {
    if (offset < 0 || offset >= kFirmwareSize || offset % kFirmwarePageSize != 0) return -1;
    return offset / kFirmwarePageSize;
}

std::uint32_t flash_address(int offset) { return kFirmwareBase + static_cast<std::uint32_t>(offset); }

void combine_with_device_id(std::uint8_t* dst, const std::uint8_t* src) {
    for (int k = 0; k < kFirmwarePageSize; ++k) dst[k] = src[k] ^ device_id[k % device_id.size()];
}

// The same erase for every bootloader: nothing to do when the page already
// reads as erased, else erase and ask again.
int erase_until(int offset, std::uint32_t mask, std::uint32_t erased, int rows, std::uint32_t row_size) {
    if (page_of(offset) < 0) return 0;
    const std::uint32_t a = flash_address(offset);
    if ((flash_page_crc(a) & mask) == erased) return 1;
    for (int j = 0; j < rows; ++j) flash_erase_page(a + row_size * static_cast<std::uint32_t>(j));
    return (flash_page_crc(a) & mask) == erased ? 1 : 0;
}

// A page that fails its check leaves the image's first page erased, so the
// bootloader never starts a half-written application. The L072 bootloader
// erases 128 bytes a call and needs all eight calls for the whole page.
void page_mismatch(const char* line, int rows, std::uint32_t row_size) {
    for (int j = 0; j < rows; ++j) flash_erase_page(kFirmwareBase + row_size * static_cast<std::uint32_t>(j));
    log_message(QString::fromLatin1(line));
}

bool checks_crc32(const FirmwareTarget& target) {
    return target.write_fn == write_page_v2_v002 || target.write_fn == write_page_l072_v002;
}

void set_target(const char16_t* boot_label, FirmwarePageFn erase_fn, FirmwarePageFn write_fn) {
    firmware_target.expected_boot_label = boot_label;
    firmware_target.erase_fn = erase_fn;
    firmware_target.write_fn = write_fn;
}

// Selects the image's target; false when the build carries no such image.
bool choose(const FirmwareImage& built_in, bool with_crc16, const char16_t* boot_label, FirmwarePageFn erase_fn,
            FirmwarePageFn write_fn) {
    if (built_in.image == nullptr) {
        set_target(kNoBootloader, nullptr, nullptr);
        set_firmware_image(nullptr, nullptr, nullptr);
        return false;
    }
    set_firmware_image(built_in.image, with_crc16 ? built_in.crc16_table : nullptr, built_in.crc32_table);
    set_target(boot_label, erase_fn, write_fn);
    return true;
}

}  // namespace

FirmwareTarget firmware_target = {kNoBootloader, nullptr, nullptr, nullptr, nullptr, nullptr};

void set_firmware_image(std::uint8_t* image, const std::uint16_t* crc16_table, const std::uint32_t* crc32_table) {
    firmware_target.image = image;
    firmware_target.crc16_table = crc16_table;
    firmware_target.crc32_table = crc32_table;
}

int sfc_firmware_prepare() {
    set_target(kNoBootloader, nullptr, nullptr);
    int size = 0;

    if (device_label == kBootL072_V002 || starts_with(device_label, kAppL072)) {
        size = choose(firmware_l072, false, kBootL072_V002, erase_page_l072_v002, write_page_l072_v002) ? kFirmwareSize
                                                                                                        : 0;
    }
    if (device_label == kBootV2_V002 || (starts_with(device_label, kAppPcb02) && has_boot_block)) {
        size = choose(firmware_pcb02, true, kBootV2_V002, erase_page_v2_v002, write_page_v2_v002) ? kFirmwareSize : 0;
    }
    if (device_label == kBootV2_400 || (starts_with(device_label, kAppPcb02) && !has_boot_block)) {
        size = choose(firmware_pcb02, true, kBootV2_400, erase_page_v2_400, write_page_v2_400) ? kFirmwareSize : 0;
    }
    if (starts_with(device_label, kAppPcb02) && device_build >= kFirmwareCurrentBuild) size = 0;
    if (starts_with(device_label, kAppL072) && device_build >= kFirmwareCurrentBuild) return 0;
    if (size == 0) return 0;

    if (!device_in_boot) reboot_device(true);
    return size;
}

int sfc_firmware_step(int offset, void* unused, int step) {
    (void)unused;
    switch (step) {
        case check_boot: {
            if (!open_device_ok()) return 0;
            const char16_t* expected = firmware_target.expected_boot_label;
            const bool expected_runs = device_in_boot && expected != nullptr && device_label == expected;
            // Only 16 bits of a page CRC come back over the drive, so a 32-bit
            // check fails there on every page, after the first erase has taken
            // the application: refuse before anything goes to the device.
            if (expected_runs && !hid_mode && checks_crc32(firmware_target)) {
                log_error(QStringLiteral("Unsupport Bootloader:%1 on the drive: its 32-bit page check needs the "
                                         "HID face. Nothing was erased.")
                              .arg(outside_text(QString::fromStdU16String(device_label))));
                return 0;
            }
            if (!hid_mode && !has_boot_block) send_update_prepare();
            if (expected_runs) return 1;
            // The device writes its label.
            const QString label = outside_text(QString::fromStdU16String(device_label.substr(0, 63)));
            // One pass over both arguments: a label holding "%2" stays as it is.
            driver_message =
                QStringLiteral("Unsupport Bootloader:%1(BOOT:%2)").arg(label, QString::number(device_in_boot ? 1 : 0));
            log_message(driver_message);
            return 0;
        }
        case erase_page: return firmware_target.erase_fn ? firmware_target.erase_fn(offset) : 0;
        case leave_boot: reboot_device(false); return 1;
        default: return firmware_target.write_fn ? firmware_target.write_fn(offset) : 0;
    }
}

int erase_page_v2_400(int offset) { return erase_until(offset, 0xFFFFu, kErasedCrc16Ff, 1, 0); }

int erase_page_v2_v002(int offset) { return erase_until(offset, 0xFFFFFFFFu, kErasedCrc32Ff, 1, 0); }

int erase_page_l072_v002(int offset) {
    return erase_until(offset, 0xFFFFFFFFu, kErasedCrc32Zero, kL072EraseRows, kL072EraseRow);
}

int write_page_v2_400(int offset) {
    const int page = page_of(offset);
    if (page < 0 || firmware_target.image == nullptr || firmware_target.crc16_table == nullptr) return 0;
    const std::uint32_t a = flash_address(offset);
    combine_with_device_id(scratch_buffer, firmware_target.image + offset);
    flash_program(a, scratch_buffer, kFirmwarePageSize);
    const std::uint32_t c = flash_page_crc(a) & 0xFFFFu;
    if (c == firmware_target.crc16_table[page]) return 1;
    char line[64];
    std::snprintf(line, sizeof line, "return crc16: %.4x(%d)", static_cast<unsigned>(c), offset);
    page_mismatch(line, 1, 0);
    return 0;
}

namespace {

// The two CRC-32 bootloaders: the page is combined in place and restored
// right after it went out.
int write_page_crc32(int offset, int (*program)(std::uint32_t, const std::uint8_t*, std::uint32_t), int erase_rows,
                     std::uint32_t row_size) {
    const int page = page_of(offset);
    if (page < 0 || firmware_target.image == nullptr || firmware_target.crc32_table == nullptr) return 0;
    const std::uint32_t a = flash_address(offset);
    std::uint8_t* p = firmware_target.image + offset;
    combine_with_device_id(p, p);
    program(a, p, kFirmwarePageSize);
    combine_with_device_id(p, p);
    const std::uint32_t c = flash_page_crc(a);
    if (c == firmware_target.crc32_table[page]) return 1;
    char line[64];
    std::snprintf(line, sizeof line, "return crc32: %.8x", static_cast<unsigned>(c));
    page_mismatch(line, erase_rows, row_size);
    return 0;
}

}  // namespace

int write_page_v2_v002(int offset) { return write_page_crc32(offset, flash_program, 1, 0); }

int write_page_l072_v002(int offset) {
    return write_page_crc32(offset, flash_program_hid32, kL072EraseRows, kL072EraseRow);
}
