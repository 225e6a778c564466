// How the emulated device reads the fields of the sectors and reports it
// receives, written here once for all of its parts and apart from the
// client's own encoder and CRC table, so that a fault there shows up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

// Little-endian fields.
inline std::uint32_t u16_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
inline std::uint32_t u24_at(const std::uint8_t* p) { return u16_at(p) | static_cast<std::uint32_t>(p[2]) << 16; }
inline std::uint32_t u32_at(const std::uint8_t* p) { return u24_at(p) | static_cast<std::uint32_t>(p[3]) << 24; }

// CRC-16/XMODEM bit by bit.
inline std::uint16_t crc16_bitwise(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace emu
