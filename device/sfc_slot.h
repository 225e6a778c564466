// Commands of the SFC cartridge slot. Bus addresses are 24-bit, bank in bits 16..23.
#pragma once

#include <cstdint>

// Written by query_sfc_firmware, read by the SFC commands, in the link's one
// user's thread (see drive_root in device/command.h).
extern std::int32_t sfc_firmware_number;

void query_sfc_firmware();
// The bulk transfers give false when a command file was not written whole or
// a reply came back short: a device that went away must not pass for one that
// sent these bytes. Every command is still sent, in order, either way.
bool sfc_bus_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
// 0 when no reply came, or the command never reached the device.
std::uint8_t sfc_read_byte(std::uint32_t address);
void sfc_write_byte(std::uint32_t address, std::uint8_t value);
bool sfc_sram_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
bool sfc_sram_write(std::uint32_t address, const std::uint8_t* source, std::uint32_t length);
