/*
 * Emulates the device's bootloader as a Module of the emulated Device. install builds it, hands it
 * to the device and sets the labels, boot block and faces, and enter switches between bootloader
 * and application. Drive-face sectors arrive through on_command and HID reports through on_report.
 * Both obey flash work only while in_boot_ is set, and pass it to erase, program and page_crc,
 * which act on flash_, the application area from kAppBase on. Answers go back through the device's
 * reply buffer or its HID reply queue.
 */
#include "emulator/bootloader.h"

#include "device/command.h"
#include "device/flash.h"
#include "emulator/wire.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

// The L072 erase unit; the other kinds erase a whole kPageSize page.
constexpr std::uint32_t kL072EraseBlock = 128;
// A 24-bit report address is ORed with this base, e.g. 0x004000 gives 0x08004000, which is
// kAppBase.
constexpr std::uint32_t kFlashBase = 0x08000000;  // what the 24-bit report addresses lie in
// Largest length a 0xE4 sector may program; 409 caps a 0x19 report, and 410 is the only length
// 0x81 accepts.
constexpr std::uint32_t kSectorDataMax = 256;
constexpr std::uint32_t kReport56Max = 56;
constexpr std::uint32_t kReport32Size = 32;

// The standard reflected CRC-32 (polynomial 0xEDB88320, inverted at start and end), the same value
// crc32_of gets from zlib.
std::uint32_t crc32_bitwise(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace

const char* Bootloader::boot_label_of(BootKind kind) {
    switch (kind) {
        case BootKind::V2_400: return "BOOT_SFC_V2_400";
        case BootKind::V2_V002: return "BOOT_SFC_V2_V002";
        case BootKind::L072_V002: return "BOOT_SFC_L072_V002";
    }
    // Reached only by a value outside the enum.
    return "";
}

// The area holds pages * kPageSize bytes, so the default 32 pages span 0x08004000 up to
// 0x0800C000.
Bootloader::Bootloader(BootKind kind, bool boot_on_hid, std::string app_label, std::uint32_t pages)
    : kind_(kind),
      boot_on_hid_(boot_on_hid),
      app_label_(std::move(app_label)),
      flash_(static_cast<std::size_t>(pages) * kPageSize) {
    // The firmware from before the update: neither erased nor anything an image holds.
    for (std::size_t i = 0; i < flash_.size(); ++i) flash_[i] = static_cast<std::uint8_t>((i * 37 + 11) ^ (i >> 9));
}

Bootloader& Bootloader::install(Device& device, const BootloaderSetup& setup) {
    std::string app = setup.app_label;
    if (app.empty()) app = setup.kind == BootKind::L072_V002 ? "SFC_L072_FW400" : "SFC_PCB02_FW400";
    // The device lock is held while the module is added and the labels and faces change; the
    // device then owns the module.
    std::lock_guard<std::recursive_mutex> lock(device.mutex());
    auto* boot = new Bootloader(setup.kind, setup.boot_on_hid, app, setup.pages);
    device.add_module(std::unique_ptr<Module>(boot));
    // The old bootloader has no boot block in the information block.
    if (setup.kind == BootKind::V2_400) {
        device.boot_label.clear();
        device.boot_device_id = {};
    } else {
        device.boot_label = boot_label_of(setup.kind);
        device.boot_device_id = device.id;
    }
    boot->enter(device, setup.start_in_boot);
    // enter counted one reboot, so reboots() counts only those requested after install.
    boot->reboots_ = 0;
    return *boot;
}

void Bootloader::enter(Device& device, bool boot) {
    ++reboots_;
    in_boot_ = boot;
    reboot_armed_ = false;
    device.label = boot ? boot_label_of(kind_) : app_label_;
    if (boot && boot_on_hid_) {
        device.drive_face = false;
        device.hid_face = HidFace::Answering;
    } else {
        device.drive_face = true;
        device.hid_face = HidFace::Absent;
    }
}

// address is checked against kAppBase first, so the subtraction cannot wrap; the area is
// [kAppBase, kAppBase + size).
bool Bootloader::in_area(std::uint32_t address) const {
    return address >= kAppBase && address - kAppBase < flash_.size();
}

Bytes Bootloader::read_flash(std::uint32_t address, std::uint32_t count) const {
    Bytes out;
    // Stops at the first address outside the area, so the result may be shorter than count, or
    // empty.
    for (std::uint32_t i = 0; i < count && in_area(address + i); ++i) out.push_back(flash_[address + i - kAppBase]);
    return out;
}

void Bootloader::load_flash(std::uint32_t address, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint32_t a = address + static_cast<std::uint32_t>(i);
        // Bytes outside the area are skipped one by one.
        if (in_area(a)) flash_[a - kAppBase] = bytes[i];
    }
}

std::uint32_t Bootloader::page_crc(std::uint32_t address) const {
    if (!in_area(address)) return 0;
    // Rounds down to the page start: 0x08004410 gives offset 0x410 and start 0x400. The page
    // always fits, since the area is whole pages.
    std::size_t start = (address - kAppBase) / kPageSize * kPageSize;
    const std::uint8_t* page = flash_.data() + start;
    if (kind_ == BootKind::V2_400) return crc16_bitwise(page, kPageSize);
    return crc32_bitwise(page, kPageSize);
}

void Bootloader::erase(std::uint32_t address) {
    if (!in_area(address)) return;
    // Rounds down to the erase unit: under L072, offset 0x1A0 (416) clears bytes 384..511 to 0x00.
    // 128 divides 1024, so a block never runs past the area.
    std::uint32_t unit = kind_ == BootKind::L072_V002 ? kL072EraseBlock : kPageSize;
    std::size_t start = (address - kAppBase) / unit * unit;
    std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(start), unit, erased_value());
}

void Bootloader::program(const Device& device, std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t a = address + i;
        if (!in_area(a)) continue;
        // The id byte is chosen by the absolute address mod 8.
        std::uint8_t value = static_cast<std::uint8_t>(data[i] ^ device.id[a % 8]);
        std::uint8_t& cell = flash_[a - kAppBase];
        // AND when erased to 0xFF, OR when erased to 0x00, so bits only leave the erased value:
        // 0xF0 programmed with 0x3C holds 0x30.
        cell =
            erased_value() == 0xFF ? static_cast<std::uint8_t>(cell & value) : static_cast<std::uint8_t>(cell | value);
    }
}

// The ack is a 64-byte report that holds only the request's code in byte 0.
void Bootloader::ack(Device& device, std::uint8_t code) {
    std::uint8_t reply[64] = {};
    reply[0] = code;
    device.push_hid_reply(reply);
}

bool Bootloader::on_command(Device& device, const std::uint8_t* sector) {
    // Other classes return false so Device::execute offers the sector to the next module.
    if (sector[1] != kClassDevice) return false;
    const std::uint8_t command = sector[2];
    // Any other device-class command reaching this module disarms a pending 0x07, so the twin has
    // to come next.
    if (command != 0xFF) reboot_armed_ = false;
    switch (command) {
        case 0x07:
            reboot_armed_ = true;
            // 507 bytes from byte 3 cover everything up to the CRC at byte 510; the twin must
            // match all of them.
            std::memcpy(armed_parameters_.data(), sector + 3, armed_parameters_.size());
            return true;
        case 0xFF: {
            bool twin =
                reboot_armed_ && std::memcmp(armed_parameters_.data(), sector + 3, armed_parameters_.size()) == 0;
            reboot_armed_ = false;
            if (!twin) return true;
            // Both flags 1 enter the bootloader, and both 0 leave it only when in it. Any other
            // pair just disarms.
            if (sector[3] == 1 && sector[4] == 1)
                enter(device, true);
            else if (sector[3] == 0 && sector[4] == 0 && in_boot_)
                enter(device, false);
            return true;
        }
        case 0x0A:
            if (in_boot_) ++prepares_;
            return true;
        case 0xE0:
            if (in_boot_) erase(u32_at(sector + 3));
            return true;
        case 0xE2: {
            if (!in_boot_) return true;
            std::uint32_t crc = page_crc(u32_at(sector + 3));
            // Only the low 16 bits of the check go back, low byte first.
            std::uint8_t reply[2] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)};
            device.set_reply(reply, sizeof reply);
            return true;
        }
        case 0xE4: {
            // Address at byte 3, length at 7, data from byte 12. Nothing is acknowledged on the
            // drive face.
            std::uint32_t length = u16_at(sector + 7);
            if (in_boot_ && kind_ != BootKind::L072_V002 && length >= 1 && length <= kSectorDataMax)
                program(device, u32_at(sector + 3), sector + 12, length);
            return true;
        }
        default: return false;
    }
}

bool Bootloader::on_report(Device& device, const std::uint8_t* report) {
    const std::uint8_t code = report[0];
    switch (code) {
        case 0x14: {
            // The guard enters the bootloader from either state, 0 leaves it only from the
            // bootloader, and any other value is ignored.
            std::uint32_t value = u32_at(report + 4);
            if (value == kRebootGuard)
                enter(device, true);
            else if (value == 0 && in_boot_)
                enter(device, false);
            return true;
        }
        case 0x16: {
            if (!in_boot_) return true;
            // The full 32-bit check goes back in bytes 0..3, low byte first; it is 0 outside the
            // area.
            std::uint32_t crc = page_crc(kFlashBase | u24_at(report + 1));
            std::uint8_t reply[64] = {};
            for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(crc >> (8 * i));
            device.push_hid_reply(reply);
            return true;
        }
        case 0x17:
            if (!in_boot_) return true;
            // Unlike the other reports, this one takes a full 32-bit address at byte 1, and it is
            // acknowledged even when the address lies outside the area.
            erase(u32_at(report + 1));
            ack(device, code);
            return true;
        case 0x19: {
            std::uint32_t length = u16_at(report + 4);
            // A refused report gets no ack, so the host reads no reply.
            if (!in_boot_ || kind_ == BootKind::L072_V002 || length < 1 || length > kReport56Max) return true;
            program(device, kFlashBase | u24_at(report + 1), report + 6, length);
            ack(device, code);
            return true;
        }
        case 0x81:
            // The row's data starts at byte 32, and the length field must equal 32.
            if (!in_boot_ || kind_ != BootKind::L072_V002 || u16_at(report + 4) != kReport32Size) return true;
            program(device, kFlashBase | u24_at(report + 1), report + 32, kReport32Size);
            ack(device, code);
            return true;
        default: return false;
    }
}

}  // namespace emu
