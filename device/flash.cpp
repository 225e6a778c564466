#include "device/flash.h"

#include "device/command.h"
#include "device/device_info.h"
#include "device/hid.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kSectorDataMax = 256;
constexpr int kSectorDataStart = 12;
constexpr std::uint32_t kReport56Max = 56;
constexpr int kReport56DataStart = 6;
constexpr std::uint32_t kReport32Size = 32;
constexpr int kReport32DataStart = 32;

using Sector = std::array<std::uint8_t, kSectorSize>;
using Report = std::array<std::uint8_t, kHidReportSize>;

void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u24(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value);
    at[2] = static_cast<std::uint8_t>(value >> 16);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u24(at, value);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

Sector device_sector(std::uint8_t command) {
    Sector s{};
    s[1] = kClassDevice;
    s[2] = command;
    return s;
}

int send_address_sector(std::uint8_t command, std::uint32_t address) {
    Sector s = device_sector(command);
    put_u32(s.data() + 3, address);
    return send_command_sectors(s.data(), kSectorSize);
}

void hid_write(const Report& r) { hid_write_report(0, r.data(), kHidReportSize, kHidTimeoutMs); }

// The replies to erase and program reports carry nothing the program uses;
// reading them paces the transfer.
void hid_exchange(const Report& r) {
    hid_write(r);
    Report reply{};
    hid_read_report(0, reply.data(), kHidReportSize, kHidTimeoutMs);
}

}  // namespace

int reboot_device(bool flag) {
    if (hid_mode) {
        Report r{};
        r[0] = kReportReboot;
        if (flag) put_u32(r.data() + 4, kRebootGuard);
        hid_write(r);
        return 1;
    }
    Sector s = device_sector(kDeviceReboot);
    s[3] = flag ? 1 : 0;
    s[4] = flag ? 1 : 0;
    send_command_sectors(s.data(), kSectorSize);
    s[2] = kDeviceRebootSecond;
    return send_command_sectors(s.data(), kSectorSize);
}

int send_update_prepare() {
    Sector s = device_sector(kDeviceUpdatePrepare);
    return send_command_sectors(s.data(), kSectorSize);
}

int flash_erase_page(std::uint32_t address) {
    if (hid_mode) {
        Report r{};
        r[0] = kReportErasePage;
        put_u32(r.data() + 1, address);
        hid_exchange(r);
        return 1;
    }
    return send_address_sector(kDeviceErasePage, address);
}

std::uint32_t flash_page_crc(std::uint32_t address) {
    if (hid_mode) {
        Report r{};
        r[0] = kReportPageCrc;
        put_u24(r.data() + 1, address);
        hid_write(r);
        Report reply{};
        hid_read_report(0, reply.data(), kHidReportSize, kHidTimeoutMs);
        return static_cast<std::uint32_t>(reply[0]) | static_cast<std::uint32_t>(reply[1]) << 8 |
               static_cast<std::uint32_t>(reply[2]) << 16 | static_cast<std::uint32_t>(reply[3]) << 24;
    }
    send_address_sector(kDevicePageCrc, address);
    std::uint8_t reply[2] = {};
    if (read_driver_file(0, reply, 2) == 0) return 0;
    return static_cast<std::uint32_t>(reply[0]) | static_cast<std::uint32_t>(reply[1]) << 8;
}

int flash_program(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    if (hid_mode) {
        // Cleared once: a short last chunk still carries the previous chunk's
        // bytes behind its own.
        Report r{};
        for (std::uint32_t done = 0; done < count;) {
            std::uint32_t chunk = std::min(count - done, kReport56Max);
            r[0] = kReportProgram56;
            put_u24(r.data() + 1, address);
            put_u16(r.data() + 4, chunk);
            std::memcpy(r.data() + kReport56DataStart, data + done, chunk);
            hid_exchange(r);
            address += chunk;
            done += chunk;
        }
        return 1;
    }
    std::uint32_t sectors = (count + kSectorDataMax - 1) / kSectorDataMax;
    if (sectors == 0) return 0;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(sectors) * kSectorSize, 0);
    for (std::uint32_t k = 0; k < sectors; ++k) {
        std::uint8_t* s = file.data() + static_cast<std::size_t>(k) * kSectorSize;
        std::uint32_t offset = k * kSectorDataMax;
        std::uint32_t length = std::min(count - offset, kSectorDataMax);
        s[1] = kClassDevice;
        s[2] = kDeviceProgram;
        put_u32(s + 3, address + offset);
        put_u16(s + 7, length);
        std::memcpy(s + kSectorDataStart, data + offset, length);
    }
    return send_command_sectors(file.data(), static_cast<int>(file.size()));
}

int flash_program_hid32(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    Report r{};
    r[0] = kReportProgram32;
    put_u16(r.data() + 4, kReport32Size);
    for (std::uint32_t done = 0; done < count; done += kReport32Size) {
        put_u24(r.data() + 1, address);
        // count is a whole number of rows; a ragged tail is sent zero-padded
        // rather than read from beyond the caller's data.
        std::uint32_t chunk = std::min(count - done, kReport32Size);
        std::memset(r.data() + kReport32DataStart, 0, kReport32Size);
        std::memcpy(r.data() + kReport32DataStart, data + done, chunk);
        hid_exchange(r);
        address += kReport32Size;
    }
    return 1;
}
