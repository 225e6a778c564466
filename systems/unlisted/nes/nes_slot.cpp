/*
 * Talks to the device's NES slot through command sectors and reply files. Each request builds a
 * sector and sends it as a command file. For reads, the answer comes from the driver's reply file
 * or, on firmware 403 and up, straight from the dump window. query_nes_firmware runs first in a
 * job: the number it sets chooses the read path and whether flash payloads are scrambled, and the
 * pre-403 PCB02 case also keys the scrambler. Sends and reads note their failures in the shared
 * loss bits instead of returning them, so callers clear the bits before a job and check them
 * afterwards.
 */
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

// NesLoss bits, OR-ed together; only nes_clear_command_lost resets them.
unsigned losses = 0;

bool sent(CommandSector& s) { return send_nes_sectors(&s, 1); }

// Any count other than wanted, whether short or an error value, notes a lost reply.
bool read_whole(int got, int wanted) {
    if (got == wanted) return true;
    losses |= kNesLostReply;
    return false;
}

// The label reply is read as 1024 bytes, but the patterns compare only its first 12.
constexpr int kLabelLength = 1024;
constexpr int kPrefixLength = 12;
// Labels starting GEN_PCB02_FW count as new firmware only from this device build on; earlier
// builds leave the number as it was.
constexpr std::int32_t kGenBuildWithNewFirmware = 20210926;

// Decimal digits up to the first non-digit; saturates instead of overflowing.
std::int32_t leading_number(const char* text) {
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Checked after each digit, so a long run of digits returns INT32_MAX before the 64-bit
        // value can overflow. A label with no digits after the prefix gives 0.
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

void chunked_read(NesCommandCode command, std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    for (int done = 0; done < length;) {
        // Each command reads at most 2048 bytes. A 5000-byte read goes as 2048, 2048 and 904 bytes
        // at address, address+2048 and address+4096.
        int n = std::min(kNesReadChunk, length - done);
        CommandSector s = command_sector(kClassNes, command);
        // Offset 4 holds the address and offset 8 the byte count. The address wraps at 16 bits.
        s.put_u16(4, std::uint16_t(address + done));
        s.put_u16(8, std::uint16_t(n));
        // The reply file still holds an earlier answer when the command never went out.
        if (sent(s)) read_whole(read_driver_file(0, destination + done, n), n);
        // The loop moves on after a loss, so later chunks are still tried and the loss stays
        // noted.
        done += n;
    }
}

void block_write(NesCommandCode command, std::uint16_t address, const std::uint8_t* source, int count, bool scramble) {
    if (count <= 0) return;
    // Rounds up: 1000 bytes need 3 sectors, carrying 498, 498 and 4 bytes.
    int sectors = (count + kNesBlockChunk - 1) / kNesBlockChunk;
    // Every sector starts as a copy of the same command header and is then filled in place.
    std::vector<CommandSector> file(std::size_t(sectors), command_sector(kClassNes, command));
    for (int k = 0; k < sectors; ++k) {
        CommandSector& s = file[std::size_t(k)];
        int n = std::min(kNesBlockChunk, count - k * kNesBlockChunk);
        s.put_u16(4, std::uint16_t(address + k * kNesBlockChunk));
        s.put_u16(8, std::uint16_t(n));
        s.put_data(kSectorDataStart, source + std::size_t(k) * kNesBlockChunk, std::size_t(n));
        // Only the first 8 data bytes (one cipher block) of each sector are scrambled, after the
        // data has been copied in.
        if (scramble) scramble_payload(s.bytes() + kSectorDataStart, 8);
    }
    // The whole file goes out in one send; the result shows only in the loss bits.
    send_nes_sectors(file.data(), file.size());
}

// The window file shows the slot's memory itself; no command goes with it.
void window_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    read_whole(read_dump_window(address, destination, length), length);
}

}  // namespace

unsigned nes_command_losses() { return losses; }
void nes_clear_command_lost() { losses = 0; }

bool send_nes_sectors(CommandSector* sectors, std::size_t count) {
    // Any positive count from send_sectors counts as sent.
    if (send_sectors(sectors, count) > 0) return true;
    losses |= kNesLostFile;
    return false;
}

int query_nes_firmware() {
    CommandSector query = command_sector(kClassNes, kNesFirmwareLabel);
    // Without the query the reply file holds the device's own block there;
    // without its whole reply the label is a guess. Either leaves the number
    // and the key as they were.
    if (!sent(query)) return nes_firmware_number;
    // One byte longer than the read and zeroed, so the label is always terminated for strncmp.
    char label[kLabelLength + 1] = {};
    if (!read_whole(read_driver_file(kInfoBlockOffset, label, kLabelLength), kLabelLength)) return nes_firmware_number;
    // The first matching prefix decides. A label matching none leaves the number unchanged.
    if (std::strncmp(label, "NES_L072_FW4", kPrefixLength) == 0) {
        nes_firmware_number = kNesNewFirmware;
    } else if (std::strncmp(label, "NES_PCB02_FW", kPrefixLength) == 0) {
        // The number is the digits right after the 12-byte prefix, so "NES_PCB02_FW390..." gives
        // 390, and the scrambler is keyed because 390 is below 403.
        nes_firmware_number = leading_number(label + kPrefixLength);
        if (nes_firmware_number < kNesNewFirmware) set_scramble_key(device_id.data());
    } else if (std::strncmp(label, "GEN_PCB02_FW", kPrefixLength) == 0) {
        if (device_build >= kGenBuildWithNewFirmware) nes_firmware_number = kNesNewFirmware;
    }
    return nes_firmware_number;
}

void nes_cpu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    if (nes_firmware_number >= kNesNewFirmware)
        window_read(address, destination, length);
    else
        chunked_read(kNesCpuRead, address, destination, length);
}

// The window shows PPU space at the same offsets as the CPU read.
void nes_ppu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    if (nes_firmware_number >= kNesNewFirmware)
        window_read(address, destination, length);
    else
        chunked_read(kNesPpuRead, address, destination, length);
}

void nes_cpu_write_block(std::uint16_t address, const std::uint8_t* source, int count) {
    block_write(kNesCpuWrite, address, source, count, false);
}

void nes_prg_flash(std::uint16_t address, const std::uint8_t* source, int count) {
    // Scrambled only while the firmware number is below kNesNewFirmware.
    block_write(kNesPrgFlash, address, source, count, nes_firmware_number < kNesNewFirmware);
}

void nes_chr_flash(std::uint16_t address, const std::uint8_t* source, int count) {
    block_write(kNesChrFlash, address, source, count, nes_firmware_number < kNesNewFirmware);
}

void nes_flash_configure(int a, int b, int c, int d) {
    CommandSector s = command_sector(kClassNes, kNesFlashConfigure);
    // The four values go at offsets 12, 16, 20 and 24, each cut to its low 16 bits.
    s.put_u16(12, std::uint16_t(a));
    s.put_u16(16, std::uint16_t(b));
    s.put_u16(20, std::uint16_t(c));
    s.put_u16(24, std::uint16_t(d));
    sent(s);
}

std::uint8_t nes_status() {
    CommandSector s = command_sector(kClassNes, kNesStatus);
    if (!sent(s)) return 0;
    std::uint8_t reply[1024] = {};
    const int got = read_driver_file(0, reply, sizeof reply);
    // A short reply is noted as lost, but its first byte is still returned if any byte arrived.
    read_whole(got, sizeof reply);
    return got > 0 ? reply[0] : 0;
}

void nes_batched_access(std::uint16_t address, std::uint8_t* destination, std::uint16_t length,
                        const std::uint16_t* write_addresses, const std::uint8_t* write_values,
                        std::uint8_t write_count) {
    CommandSector s = command_sector(kClassNes, kNesBatched);
    // Writes beyond 124 are dropped. The count byte at offset 3 holds the number actually packed.
    int n = std::min<int>(write_count, kNesBatchEntries);
    s.put_u8(3, std::uint8_t(n));
    for (int k = 0; k < n; ++k) {
        // Each entry takes 4 bytes from the data start: the address at +0 and the value at +2,
        // with +3 left as the header had it.
        s.put_u16(kSectorDataStart + 4 * k, write_addresses[k]);
        s.put_u8(kSectorDataStart + 4 * k + 2, write_values[k]);
    }
    if (length == 0) {
        s.put_u16(8, 1);
        sent(s);
        return;
    }
    // The writes go with every chunk, so a 4096-byte read sends them twice.
    for (int done = 0; done < length;) {
        int chunk = std::min(kNesReadChunk, length - done);
        s.put_u16(4, std::uint16_t(address + done));
        s.put_u16(8, std::uint16_t(chunk));
        if (sent(s)) read_whole(read_driver_file(0, destination + done, chunk), chunk);
        done += chunk;
    }
}
