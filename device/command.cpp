#include "device/command.h"

#include "platform/platform.h"

#include <array>
#include <cstring>

std::u16string drive_root;
int command_counter = 0;

const char16_t kDriverFileName[] = u"Q-DRIVER.DMP";
const char16_t kDumpFileName[] = u"DUMP.ROM";

namespace {

constexpr int kShortReadBlock = 1024;

constexpr std::array<std::uint16_t, 256> make_xmodem_table() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t[static_cast<std::size_t>(i)] = crc;
    }
    return t;
}

constexpr auto kXmodemTable = make_xmodem_table();

// A short reply read: one 1024-byte unbuffered read and a copy.
int read_short(const std::u16string& path, std::uint32_t offset, void* destination, int length) {
    std::uint8_t block[kShortReadBlock] = {};
    int got = platform::current().read_device_file(path, block, kShortReadBlock, offset);
    // The platform may leave whole blocks behind the bytes it reports; the
    // caller gets zeros after the delivered bytes, and only zeros on failure.
    if (got < 0) got = 0;
    std::memset(block + got, 0, static_cast<std::size_t>(kShortReadBlock - got));
    std::memcpy(destination, block, static_cast<std::size_t>(length));
    return got > 0 ? length : 0;
}

int read_reply(const char16_t* name, std::uint32_t offset, void* destination, int length) {
    if (length <= 0) return 0;
    if (drive_root.empty()) {
        if (length < kShortReadBlock) std::memset(destination, 0, static_cast<std::size_t>(length));
        return 0;
    }
    std::u16string path = drive_root + name;
    if (length >= kShortReadBlock) return read_file_direct(path, destination, length, offset);
    return read_short(path, offset, destination, length);
}

}  // namespace

std::uint16_t crc16_xmodem(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kXmodemTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

int send_command_sectors(std::uint8_t* data, int length) {
    if (drive_root.empty() || data == nullptr || length <= 0) return 0;
    for (int pos = 0; pos + kSectorSize <= length; pos += kSectorSize) {
        std::uint8_t* sector = data + pos;
        sector[0] = kSectorMarker;
        std::uint16_t crc = crc16_xmodem(sector, 510);
        sector[510] = static_cast<std::uint8_t>(crc >> 8);
        sector[511] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    std::u16string path = drive_root + u"CMD" + static_cast<char16_t>(u'0' + command_counter) + u".CMD";
    // The counter moves on whether or not the file can be made, so the next
    // command always takes the next name.
    command_counter = (command_counter + 1) % 4;
    int written = platform::current().write_device_file(path, data, static_cast<std::uint32_t>(length));
    // A file cut short (the drive ran out of room) is no command: the device
    // drops the sector whose CRC never arrived, and any that follow it.
    return written == length ? written : 0;
}

int send_command(std::uint8_t* data, int length) { return send_command_sectors(data, length); }

int send_sectors(CommandSector* sectors, std::size_t count) {
    if (count == 0) return 0;
    return send_command(sectors->bytes(), static_cast<int>(count) * kSectorSize);
}

int read_driver_file(std::uint32_t offset, void* destination, int length) {
    return read_reply(kDriverFileName, offset, destination, length);
}

int read_dump_window(std::uint32_t offset, void* destination, int length) {
    return read_reply(kDumpFileName, offset, destination, length);
}

int read_file_direct(const std::u16string& path, void* destination, int count, std::uint32_t offset) {
    if (destination == nullptr || count <= 0) return 0;
    int got = platform::current().read_device_file(path, destination, static_cast<std::uint32_t>(count), offset);
    return got > 0 ? got : 0;
}
