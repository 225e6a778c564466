#include "device/device_info.h"

#include "device/command.h"
#include "device/hid.h"
#include "platform/platform.h"

#include <cstring>

std::u16string device_label;
std::u16string driver_label;
std::u16string bootloader_label;
std::int32_t device_build = 0;
bool device_in_boot = false;
bool has_boot_block = false;
DeviceId device_id{};
bool hid_mode = false;

namespace {

constexpr int kBlockSize = 1024;

// Each byte of an ASCII label becomes one character; at most kLabelMax kept.
std::u16string label_text(const char* bytes, std::size_t capacity) {
    std::u16string text;
    for (std::size_t i = 0; i < capacity && bytes[i] != '\0' && text.size() < kLabelMax; ++i)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])));
    return text;
}

bool begins_boot(const char* bytes) { return std::memcmp(bytes, "BOOT", 4) == 0; }

// Decimal digits up to the first non-digit; none gives 0.
std::int32_t decimal_value(const char* text, std::size_t capacity) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < capacity && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<std::int32_t>(value);
}

bool valid_block(const std::uint8_t* block) { return block[0] >= 'A' && block[0] <= 'Z'; }

void clear_device_information() {
    hid_mode = false;
    device_in_boot = false;
    has_boot_block = false;
    device_build = 0;
    device_label.clear();
    driver_label.clear();
    bootloader_label.clear();
    drive_root.clear();
}

void open_on_hid_face() {
    hid_mode = true;

    HidReport report{};
    std::uint8_t reply[kHidReportSize] = {};
    report.bytes[0] = kReportLabel;
    hid_write_report(0, report.bytes, kHidReportSize, kHidTimeoutMs);
    hid_read_report(0, reply, kHidReportSize, kHidTimeoutMs);
    reply[63] = 0;
    const char* label = reinterpret_cast<const char*>(reply);
    device_in_boot = begins_boot(label);
    device_label = label_text(label, kHidReportSize);

    report = HidReport{};
    std::memset(reply, 0, sizeof reply);
    report.bytes[0] = kReportDeviceId;
    hid_write_report(0, report.bytes, kHidReportSize, kHidTimeoutMs);
    hid_read_report(0, reply, kHidReportSize, kHidTimeoutMs);
    std::memcpy(device_id.data(), reply, device_id.size());
}

}  // namespace

bool scan_removable_drives() {
    platform::Platform& sys = platform::current();
    // The block is read into a buffer that then carries the device id request
    // and its reply; it must hold a whole sector and the reply block.
    alignas(8) std::uint8_t buffer[kBlockSize];
    std::u16string root;
    for (const std::u16string& candidate : sys.drive_roots()) {
        if (!sys.is_removable(candidate)) continue;
        std::memset(buffer, 0, sizeof buffer);
        int got = sys.read_device_file(candidate + kDriverFileName, buffer, kBlockSize, kInfoBlockOffset);
        if (got == kBlockSize && valid_block(buffer)) {
            root = candidate;
            break;
        }
    }
    if (root.empty()) return false;

    DriverInfoBlock block;
    std::memcpy(&block, buffer, sizeof block);

    drive_root = root;
    device_in_boot = begins_boot(block.label);
    driver_label = sys.volume_label(root).substr(0, kLabelMax);
    device_label = label_text(block.label, sizeof block.label);
    device_build = decimal_value(block.build_text, sizeof block.build_text);

    if (begins_boot(block.boot_label)) {
        std::memcpy(device_id.data(), block.boot_device_id, device_id.size());
        has_boot_block = true;
        bootloader_label = label_text(block.boot_label, sizeof block.boot_label);
    } else {
        has_boot_block = false;
        // The id request is sent in the block's own buffer: its parameter
        // bytes carry the block's bytes 3..509.
        buffer[1] = kClassDevice;
        buffer[2] = kDeviceIdRequest;
        // Without the request, or its whole reply, the id would be an earlier
        // answer or the request's own bytes, and the firmware update and the
        // NES scrambling key with it: no device is taken rather than a wrong id.
        if (send_command_sectors(buffer, kSectorSize) == 0 || read_driver_file(0, buffer, kBlockSize) != kBlockSize) {
            clear_device_information();
            return false;
        }
        std::memcpy(device_id.data(), buffer, device_id.size());
    }
    if (device_id[0] == 0xFF && device_id[1] == 0xFF && device_id[2] == 0xFF && device_id[3] == 0xFF)
        has_boot_block = true;
    return true;
}

bool open_device() {
    clear_device_information();

    if (hid_open(1, kHidVendorId, kHidProductId, -1, -1) > 0 || hid_open(1, kHidVendorId, kHidProductId, -1, -1) > 0) {
        open_on_hid_face();
        return true;
    }
    if (!scan_removable_drives()) return false;
    hid_mode = false;
    return true;
}
