#include "device/sfc_slot.h"

#include "device/command.h"

#include <algorithm>
#include <climits>
#include <cstring>

std::int32_t sfc_firmware_number = 0;

namespace {

bool command_lost = false;

// The command writer and the reply readers with the loss noted.
bool sent(CommandSector& s) {
    if (send_sector(s) > 0) return true;
    command_lost = true;
    return false;
}

bool read_whole(int got, std::uint32_t wanted) {
    if (got == static_cast<int>(wanted)) return true;
    command_lost = true;
    return false;
}

// Below this slot firmware the window file covers only one 8 MB half of the bus.
constexpr std::int32_t kFullWindowFirmware = 320;
constexpr std::uint32_t kWindowAlign = 1024;
constexpr std::uint32_t kBusBit23 = 0x800000;
constexpr std::uint32_t kMaxReplyChunk = 2048;
// What fits between the data start and the CRC (byte 510).
constexpr std::uint32_t kMaxSaveWriteChunk = 498;
constexpr int kLabelReplySize = 1024;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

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

// Each chunk of at most 2048 bytes is a command of its own followed by its
// reply; the command carries the chunk's 24-bit address and 16-bit length.
bool read_in_chunks(SfcCommandCode command, int address_at, int length_at, std::uint32_t address,
                    std::uint8_t* destination, std::uint32_t length) {
    bool whole = true;
    for (std::uint32_t done = 0; done < length;) {
        std::uint32_t chunk = std::min(length - done, kMaxReplyChunk);
        CommandSector s = command_sector(kClassSfc, command);
        s.put_u24(address_at, address);
        s.put_u16(length_at, chunk);
        whole = sent(s) && whole;
        whole = read_whole(read_driver_file(0, destination + done, static_cast<int>(chunk)), chunk) && whole;
        address += chunk;
        done += chunk;
    }
    return whole;
}

}  // namespace

bool sfc_command_lost() { return command_lost; }
void sfc_clear_command_lost() { command_lost = false; }

void query_sfc_firmware() {
    CommandSector s = command_sector(kClassSfc, kSfcFirmwareLabel);
    sfc_firmware_number = 0;
    // Without the query the reply file holds the device's own block there.
    if (!sent(s)) return;
    char label[kLabelReplySize] = {};
    read_whole(read_driver_file(kInfoBlockOffset, label, kLabelReplySize), kLabelReplySize);
    if (starts_with(label, "SFC_L072_FW"))
        sfc_firmware_number = number_at(label, sizeof label, 11);
    else if (starts_with(label, "SFC_PCB02_FW") || starts_with(label, "GEN_PCB02_FW"))
        sfc_firmware_number = number_at(label, sizeof label, 12);
}

bool sfc_bus_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length) {
    if (address % kWindowAlign == 0 && length % kWindowAlign == 0) {
        bool whole = true;
        if (sfc_firmware_number < kFullWindowFirmware) {
            // Sent before every window read: the half last chosen is not remembered.
            CommandSector s = command_sector(kClassSfc, kSfcWindowSelect);
            s.put_u8(3, (address & kBusBit23) ? 1 : 0);
            whole = sent(s);
            address &= ~kBusBit23;
        }
        return read_whole(read_dump_window(address, destination, static_cast<int>(length)), length) && whole;
    }
    return read_in_chunks(kSfcBusRead, 3, 6, address, destination, length);
}

std::uint8_t sfc_read_byte(std::uint32_t address) {
    CommandSector s = command_sector(kClassSfc, kSfcBusRead);
    s.put_u24(3, address);
    s.put_u16(6, 1);
    // The reply file still holds the answer to an earlier command.
    if (!sent(s)) return 0;
    std::uint8_t reply[1024] = {};
    read_whole(read_driver_file(0, reply, sizeof reply), sizeof reply);
    return reply[0];
}

void sfc_write_byte(std::uint32_t address, std::uint8_t value) {
    CommandSector s = command_sector(kClassSfc, kSfcBusWrite);
    s.put_u24(3, address);
    s.put_u8(7, value);
    sent(s);
}

bool sfc_sram_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length) {
    return read_in_chunks(kSfcSaveRead, 4, 8, address, destination, length);
}

bool sfc_sram_write(std::uint32_t address, const std::uint8_t* source, std::uint32_t length) {
    // One sector for all chunks: a short last chunk leaves the previous chunk's
    // bytes behind its data, as the device has always seen it.
    CommandSector s = command_sector(kClassSfc, kSfcSaveWrite);
    bool whole = true;
    for (std::uint32_t done = 0; done < length;) {
        std::uint32_t chunk = std::min(length - done, kMaxSaveWriteChunk);
        s.put_u24(4, address);
        s.put_u16(8, chunk);
        s.put_data(kSectorDataStart, source + done, chunk);
        whole = sent(s) && whole;
        address += chunk;
        done += chunk;
    }
    return whole;
}
