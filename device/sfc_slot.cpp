#include "device/sfc_slot.h"

#include "device/command.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

std::int32_t sfc_firmware_number = 0;

namespace {

// Below this slot firmware the window file covers only one 8 MB half of the bus.
constexpr std::int32_t kFullWindowFirmware = 320;
constexpr std::uint32_t kWindowAlign = 1024;
constexpr std::uint32_t kBusBit23 = 0x800000;
constexpr std::uint32_t kMaxReplyChunk = 2048;
// What fits between the data start (byte 12) and the CRC (byte 510).
constexpr std::uint32_t kMaxSaveWriteChunk = 498;
constexpr int kSaveDataStart = 12;
constexpr int kLabelReplySize = 1024;

using Sector = std::array<std::uint8_t, kSectorSize>;

Sector sfc_sector(std::uint8_t command) {
    Sector s{};
    s[1] = kClassSfc;
    s[2] = command;
    return s;
}

void put_u24(Sector& s, int at, std::uint32_t value) {
    s[at] = static_cast<std::uint8_t>(value);
    s[at + 1] = static_cast<std::uint8_t>(value >> 8);
    s[at + 2] = static_cast<std::uint8_t>(value >> 16);
}

void put_u16(Sector& s, int at, std::uint32_t value) {
    s[at] = static_cast<std::uint8_t>(value);
    s[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

int send(Sector& s) { return send_command(s.data(), kSectorSize); }

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Decimal digits from text[from] on, up to the first non-digit or the end of
// the buffer. The label comes from the device: a run of digits too long for
// the number saturates instead of overflowing.
std::int32_t number_at(const char* text, std::size_t size, std::size_t from) {
    std::int64_t value = 0;
    for (std::size_t i = from; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void query_sfc_firmware() {
    Sector s = sfc_sector(kSfcFirmwareLabel);
    send(s);
    char label[kLabelReplySize] = {};
    sfc_firmware_number = 0;
    read_driver_file(kInfoBlockOffset, label, kLabelReplySize);
    if (starts_with(label, "SFC_L072_FW"))
        sfc_firmware_number = number_at(label, sizeof label, 11);
    else if (starts_with(label, "SFC_PCB02_FW") || starts_with(label, "GEN_PCB02_FW"))
        sfc_firmware_number = number_at(label, sizeof label, 12);
}

bool sfc_bus_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length) {
    bool whole = true;
    if (address % kWindowAlign == 0 && length % kWindowAlign == 0) {
        if (sfc_firmware_number < kFullWindowFirmware) {
            // Sent before every window read: the half last chosen is not remembered.
            Sector s = sfc_sector(kSfcWindowSelect);
            s[3] = (address & kBusBit23) ? 1 : 0;
            whole = send(s) > 0;
            address &= ~kBusBit23;
        }
        return read_dump_window(address, destination, static_cast<int>(length)) == static_cast<int>(length) &&
               whole;
    }
    for (std::uint32_t done = 0; done < length;) {
        std::uint32_t chunk = std::min(length - done, kMaxReplyChunk);
        Sector s = sfc_sector(kSfcBusRead);
        put_u24(s, 3, address);
        put_u16(s, 6, chunk);
        whole = send(s) > 0 && whole;
        whole = read_driver_file(0, destination + done, static_cast<int>(chunk)) == static_cast<int>(chunk) && whole;
        address += chunk;
        done += chunk;
    }
    return whole;
}

std::uint8_t sfc_read_byte(std::uint32_t address) {
    Sector s = sfc_sector(kSfcBusRead);
    put_u24(s, 3, address);
    put_u16(s, 6, 1);
    send(s);
    std::uint8_t reply[1024] = {};
    read_driver_file(0, reply, sizeof reply);
    return reply[0];
}

void sfc_write_byte(std::uint32_t address, std::uint8_t value) {
    Sector s = sfc_sector(kSfcBusWrite);
    put_u24(s, 3, address);
    s[7] = value;
    send(s);
}

bool sfc_sram_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length) {
    bool whole = true;
    for (std::uint32_t done = 0; done < length;) {
        std::uint32_t chunk = std::min(length - done, kMaxReplyChunk);
        Sector s = sfc_sector(kSfcSaveRead);
        put_u24(s, 4, address);
        put_u16(s, 8, chunk);
        whole = send(s) > 0 && whole;
        whole = read_driver_file(0, destination + done, static_cast<int>(chunk)) == static_cast<int>(chunk) && whole;
        address += chunk;
        done += chunk;
    }
    return whole;
}

bool sfc_sram_write(std::uint32_t address, const std::uint8_t* source, std::uint32_t length) {
    // One sector for all chunks: a short last chunk leaves the previous chunk's
    // bytes behind its data, as the device has always seen it.
    Sector s = sfc_sector(kSfcSaveWrite);
    bool whole = true;
    for (std::uint32_t done = 0; done < length;) {
        std::uint32_t chunk = std::min(length - done, kMaxSaveWriteChunk);
        put_u24(s, 4, address);
        put_u16(s, 8, chunk);
        std::memcpy(s.data() + kSaveDataStart, source + done, chunk);
        whole = send(s) > 0 && whole;
        address += chunk;
        done += chunk;
    }
    return whole;
}
