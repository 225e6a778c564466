#include "systems/unlisted/nes/nes_slot.h"

#include "device/command.h"
#include "device/device_info.h"
#include "systems/unlisted/nes/scramble.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

std::int32_t nes_firmware_number = 0;

namespace {

constexpr int kLabelLength = 1024;
constexpr int kPrefixLength = 12;
constexpr std::int32_t kGenBuildWithNewFirmware = 20210926;

void put16(std::uint8_t* sector, int at, std::uint16_t v) {
    sector[at] = std::uint8_t(v);
    sector[at + 1] = std::uint8_t(v >> 8);
}

struct Sector {
    std::uint8_t bytes[kSectorSize] = {};
    explicit Sector(std::uint8_t command) {
        bytes[1] = kClassNes;
        bytes[2] = command;
    }
    void put16(int at, std::uint16_t v) { ::put16(bytes, at, v); }
    int send() { return send_command(bytes, kSectorSize); }
};

// Decimal digits up to the first non-digit; saturates instead of overflowing.
std::int32_t leading_number(const char* text) {
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

void chunked_read(std::uint8_t command, std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    for (int done = 0; done < length;) {
        int n = std::min(kNesReadChunk, length - done);
        Sector s(command);
        s.put16(4, std::uint16_t(address + done));
        s.put16(8, std::uint16_t(n));
        s.send();
        read_driver_file(0, destination + done, n);
        done += n;
    }
}

void block_write(std::uint8_t command, std::uint16_t address, const std::uint8_t* source, int count,
                 bool scramble) {
    if (count <= 0) return;
    int sectors = (count + kNesBlockChunk - 1) / kNesBlockChunk;
    std::vector<std::uint8_t> buffer(std::size_t(sectors) * kSectorSize, 0);
    for (int k = 0; k < sectors; ++k) {
        std::uint8_t* sector = buffer.data() + std::size_t(k) * kSectorSize;
        int n = std::min(kNesBlockChunk, count - k * kNesBlockChunk);
        sector[1] = kClassNes;
        sector[2] = command;
        put16(sector, 4, std::uint16_t(address + k * kNesBlockChunk));
        put16(sector, 8, std::uint16_t(n));
        std::memcpy(sector + 12, source + std::size_t(k) * kNesBlockChunk, std::size_t(n));
        if (scramble) scramble_payload(sector + 12, 8);
    }
    send_command(buffer.data(), static_cast<int>(buffer.size()));
}

}  // namespace

int query_nes_firmware() {
    Sector(kNesFirmwareLabel).send();
    char label[kLabelLength + 1] = {};
    read_driver_file(kInfoBlockOffset, label, kLabelLength);
    if (std::strncmp(label, "NES_L072_FW4", kPrefixLength) == 0) {
        nes_firmware_number = kNesNewFirmware;
    } else if (std::strncmp(label, "NES_PCB02_FW", kPrefixLength) == 0) {
        nes_firmware_number = leading_number(label + kPrefixLength);
        if (nes_firmware_number < kNesNewFirmware) set_scramble_key(device_id.data());
    } else if (std::strncmp(label, "GEN_PCB02_FW", kPrefixLength) == 0) {
        if (device_build >= kGenBuildWithNewFirmware) nes_firmware_number = kNesNewFirmware;
    }
    return nes_firmware_number;
}

void nes_cpu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    if (nes_firmware_number >= kNesNewFirmware)
        read_dump_window(address, destination, length);
    else
        chunked_read(kNesCpuRead, address, destination, length);
}

// The window shows PPU space at the same offsets as the CPU read.
void nes_ppu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    if (nes_firmware_number >= kNesNewFirmware)
        read_dump_window(address, destination, length);
    else
        chunked_read(kNesPpuRead, address, destination, length);
}

void nes_cpu_write_block(std::uint16_t address, const std::uint8_t* source, int count) {
    block_write(kNesCpuWrite, address, source, count, false);
}

void nes_prg_flash(std::uint16_t address, const std::uint8_t* source, int count) {
    block_write(kNesPrgFlash, address, source, count, nes_firmware_number < kNesNewFirmware);
}

void nes_chr_flash(std::uint16_t address, const std::uint8_t* source, int count) {
    block_write(kNesChrFlash, address, source, count, nes_firmware_number < kNesNewFirmware);
}

void nes_flash_configure(int a, int b, int c, int d) {
    Sector s(kNesFlashConfigure);
    s.put16(12, std::uint16_t(a));
    s.put16(16, std::uint16_t(b));
    s.put16(20, std::uint16_t(c));
    s.put16(24, std::uint16_t(d));
    s.send();
}

std::uint8_t nes_status() {
    Sector(kNesStatus).send();
    std::uint8_t reply[1024] = {};
    if (read_driver_file(0, reply, sizeof reply) <= 0) return 0;
    return reply[0];
}

void nes_batched_access(std::uint16_t address, std::uint8_t* destination, std::uint16_t length,
                        const std::uint16_t* write_addresses, const std::uint8_t* write_values,
                        std::uint8_t write_count) {
    Sector s(kNesBatched);
    int n = std::min<int>(write_count, kNesBatchEntries);
    s.bytes[3] = std::uint8_t(n);
    for (int k = 0; k < n; ++k) {
        s.put16(12 + 4 * k, write_addresses[k]);
        s.bytes[14 + 4 * k] = write_values[k];
    }
    if (length == 0) {
        s.put16(8, 1);
        s.send();
        return;
    }
    for (int done = 0; done < length;) {
        int chunk = std::min(kNesReadChunk, length - done);
        s.put16(4, std::uint16_t(address + done));
        s.put16(8, std::uint16_t(chunk));
        s.send();
        read_driver_file(0, destination + done, chunk);
        done += chunk;
    }
}
