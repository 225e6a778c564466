// Command sectors and the drive face: the device takes commands as files of
// 512-byte sectors in its drive's root and answers through a reply file.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

enum CommandClass : std::uint8_t {
    kClassNes = 0x0E,
    kClassSfc = 0x0F,
    kClassDevice = 0xF0,
};

// Commands of class 0xF0: the device and its bootloader.
enum DeviceCommandCode : std::uint8_t {
    kDeviceIdRequest = 0x04,
    kDeviceReboot = 0x07,
    kDeviceUpdatePrepare = 0x0A,
    kDeviceErasePage = 0xE0,
    kDevicePageCrc = 0xE2,
    kDeviceProgram = 0xE4,
    kDeviceRebootSecond = 0xFF,  // follows kDeviceReboot
};

// Commands of class 0x0F: the SFC slot.
enum SfcCommandCode : std::uint8_t {
    kSfcFirmwareLabel = 0x01,
    kSfcBusRead = 0x02,
    kSfcBusWrite = 0x03,
    kSfcWindowSelect = 0x04,
    kSfcSaveRead = 0x09,
    kSfcSaveWrite = 0x0A,
};

// Commands of class 0x0E: the NES slot.
enum NesCommandCode : std::uint8_t {
    kNesFirmwareLabel = 0x01,
    kNesCpuRead = 0x04,
    kNesCpuWrite = 0x05,
    kNesFlashModeWrite = 0x06,
    kNesPpuRead = 0x07,
    kNesPpuWrite = 0x08,
    kNesPrgFlash = 0x09,
    kNesChrFlash = 0x0A,
    kNesFlashConfigure = 0x0B,
    kNesDeferredWrite = 0x0D,
    kNesStatus = 0x12,
    kNesBatched = 0x13,
};

constexpr int kSectorSize = 512;

// Little-endian value of size bytes (1 to 4) from at on; the fields of command
// sectors and HID reports alike.
inline void put_le(std::uint8_t* at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where the commands that carry data put it.
constexpr int kSectorDataStart = 12;

// One command sector. Every builder starts from command_sector, sets its
// parameters by their sector byte positions (3..509) and leaves marker and
// crc16 to the command writer.
struct CommandSector {
    std::uint8_t marker;
    std::uint8_t command_class;
    std::uint8_t command;
    std::uint8_t parameters[507];  // sector bytes 3..509
    std::uint8_t crc16[2];         // high byte first

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }

    void put_u8(int at, std::uint8_t value) { put(at, value, 1); }
    void put_u16(int at, std::uint32_t value) { put(at, value, 2); }
    void put_u24(int at, std::uint32_t value) { put(at, value, 3); }
    void put_u32(int at, std::uint32_t value) { put(at, value, 4); }
    void put_data(int at, const std::uint8_t* data, std::size_t count) {
        assert(at >= 3 && static_cast<std::size_t>(at) + count <= 510);
        std::memcpy(bytes() + at, data, count);
    }

private:
    void put(int at, std::uint32_t value, int size) {
        assert(at >= 3 && at + size <= 510);
        put_le(bytes() + at, value, size);
    }
};
static_assert(sizeof(CommandSector) == kSectorSize, "a command sector is 512 bytes");

// A sector of the class and command, every other byte zero.
inline CommandSector command_sector(CommandClass command_class, std::uint8_t command) {
    CommandSector s{};
    s.command_class = command_class;
    s.command = command;
    return s;
}

constexpr std::uint8_t kSectorMarker = 0x5A;

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection).
std::uint16_t crc16_xmodem(const std::uint8_t* data, std::size_t length);

// Drive-face state, process-wide. drive_root is empty while no device is open
// on the drive face; it ends with '/'.
// Threads: this, like the device information and the slot firmware numbers,
// is used by one thread at a time, the link's user: the GUI thread for Info
// and the update's device open, else the running job's worker thread. The
// buttons stay disabled from a job's start to its last (queued) signal, and
// those two order each hand-over.
extern std::u16string drive_root;
extern int command_counter;

// Stamps marker and CRC into every sector of data in place and writes all of
// them as the next command file. Returns length once every byte of the file is
// written, 0 when no file was written or only part of it. length is a whole
// number of sectors.
int send_command_sectors(std::uint8_t* data, int length);
// The entry the command builders send through.
int send_command(std::uint8_t* data, int length);
// count sectors as one command file, through send_command; they are stamped
// in place. Returns the bytes of the whole file, 0 when it was not all written.
int send_sectors(CommandSector* sectors, std::size_t count);
inline int send_sector(CommandSector& sector) { return send_sectors(&sector, 1); }

// Read length bytes of the reply file / the cartridge window at offset.
// For length >= 1024 the bytes the direct read delivered; shorter requests go
// through one 1024-byte read and give length when anything arrived, else 0
// (with destination zeroed).
int read_driver_file(std::uint32_t offset, void* destination, int length);
int read_dump_window(std::uint32_t offset, void* destination, int length);

// Unbuffered read of count bytes at offset; 0 when destination is null or the
// file cannot be opened.
int read_file_direct(const std::u16string& path, void* destination, int count, std::uint32_t offset);

// File names in the drive root.
extern const char16_t kDriverFileName[];  // "Q-DRIVER.DMP"
extern const char16_t kDumpFileName[];    // "DUMP.ROM"
constexpr std::uint32_t kInfoBlockOffset = 8192;
