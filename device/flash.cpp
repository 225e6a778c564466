/*
 * Firmware-update flash operations on the device: reboot, update prepare, page erase, page CRC and
 * programming. Each call checks hid_mode, which open_device sets, and either sends fixed-size HID
 * reports or builds class-0xF0 command sectors and writes them as one command file on the drive
 * face. HID erase and program reports are each followed by reading a reply, which paces the
 * transfer. Drive-face reboot, prepare, erase and program return what send_sector or send_sectors
 * returns, the whole file's byte count or 0, while the page CRC is read back from the reply file.
 */
#include "device/flash.h"

#include "device/command.h"
#include "device/device_info.h"
#include "device/hid.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Data bytes per program sector: they start at byte 12, so 12 + 256 = 268 stays inside the 510
// bytes before the CRC.
constexpr std::uint32_t kSectorDataMax = 256;
constexpr std::uint32_t kReport56Max = 56;
constexpr int kReport56DataStart = 6;
constexpr std::uint32_t kReport32Size = 32;
constexpr int kReport32DataStart = 32;

using Report = std::array<std::uint8_t, kHidReportSize>;

// The address goes little-endian into sector bytes 3..6; the result is 512 when the file was fully
// written, else 0.
int send_address_sector(DeviceCommandCode command, std::uint32_t address) {
    CommandSector s = command_sector(kClassDevice, command);
    s.put_u32(3, address);
    return send_sector(s);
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
        if (flag) put_le(r.data() + 4, kRebootGuard, 4);
        hid_write(r);
        return 1;
    }
    // The drive face sends two sectors with the same flag bytes, first F0 07 and then F0 FF; only
    // the second send's result is returned.
    CommandSector s = command_sector(kClassDevice, kDeviceReboot);
    s.put_u8(3, flag ? 1 : 0);
    s.put_u8(4, flag ? 1 : 0);
    send_sector(s);
    s.command = kDeviceRebootSecond;
    return send_sector(s);
}

int send_update_prepare() {
    CommandSector s = command_sector(kClassDevice, kDeviceUpdatePrepare);
    return send_sector(s);
}

int flash_erase_page(std::uint32_t address) {
    if (hid_mode) {
        Report r{};
        r[0] = kReportErasePage;
        put_le(r.data() + 1, address, 4);
        hid_exchange(r);
        return 1;
    }
    return send_address_sector(kDeviceErasePage, address);
}

std::uint32_t flash_page_crc(std::uint32_t address) {
    if (hid_mode) {
        Report r{};
        r[0] = kReportPageCrc;
        put_le(r.data() + 1, address, 3);
        hid_write(r);
        Report reply{};
        hid_read_report(0, reply.data(), kHidReportSize, kHidTimeoutMs);
        return static_cast<std::uint32_t>(reply[0]) | static_cast<std::uint32_t>(reply[1]) << 8 |
               static_cast<std::uint32_t>(reply[2]) << 16 | static_cast<std::uint32_t>(reply[3]) << 24;
    }
    // The reply file still holds the answer to an earlier query.
    if (send_address_sector(kDevicePageCrc, address) == 0) return 0;
    std::uint8_t reply[2] = {};
    // A 2-byte request takes the short read path, which returns 0 when nothing arrived, so a
    // failed send and a failed read both give a CRC of 0.
    if (read_driver_file(0, reply, 2) == 0) return 0;
    return static_cast<std::uint32_t>(reply[0]) | static_cast<std::uint32_t>(reply[1]) << 8;
}

int flash_program(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    if (hid_mode) {
        // Cleared once: a short last chunk still carries the previous chunk's
        // bytes behind its own.
        Report r{};
        for (std::uint32_t done = 0; done < count;) {
            // For count 120 the chunks are 56, 56 and 8, written at address, address+56 and
            // address+112.
            std::uint32_t chunk = std::min(count - done, kReport56Max);
            r[0] = kReportProgram56;
            put_le(r.data() + 1, address, 3);
            put_le(r.data() + 4, chunk, 2);
            std::memcpy(r.data() + kReport56DataStart, data + done, chunk);
            hid_exchange(r);
            address += chunk;
            done += chunk;
        }
        return 1;
    }
    // Rounds up: count 600 gives 3 sectors carrying 256, 256 and 88 bytes at offsets 0, 256 and
    // 512; count 0 makes no sector and returns 0.
    std::uint32_t sectors = (count + kSectorDataMax - 1) / kSectorDataMax;
    if (sectors == 0) return 0;
    std::vector<CommandSector> file(sectors, command_sector(kClassDevice, kDeviceProgram));
    for (std::uint32_t k = 0; k < sectors; ++k) {
        std::uint32_t offset = k * kSectorDataMax;
        std::uint32_t length = std::min(count - offset, kSectorDataMax);
        file[k].put_u32(3, address + offset);
        file[k].put_u16(7, length);
        file[k].put_data(kSectorDataStart, data + offset, length);
    }
    return send_sectors(file.data(), file.size());
}

int flash_program_hid32(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    Report r{};
    r[0] = kReportProgram32;
    put_le(r.data() + 4, kReport32Size, 2);
    for (std::uint32_t done = 0; done < count; done += kReport32Size) {
        put_le(r.data() + 1, address, 3);
        // count is a whole number of rows; a ragged tail is sent zero-padded
        // rather than read from beyond the caller's data.
        std::uint32_t chunk = std::min(count - done, kReport32Size);
        std::memset(r.data() + kReport32DataStart, 0, kReport32Size);
        std::memcpy(r.data() + kReport32DataStart, data + done, chunk);
        hid_exchange(r);
        // The address steps a full row even for a padded tail: count 70 sends reports at +0, +32
        // and +64, the last with 6 data bytes.
        address += kReport32Size;
    }
    return 1;
}
