// Commands of the SFC cartridge slot. Bus addresses are 24-bit, bank in bits 16..23.
#pragma once

#include <cstdint>

// Written by query_sfc_firmware, read by the SFC commands, in the link's one
// user's thread (see drive_root in device/command.h).
extern std::int32_t sfc_firmware_number;

// Whether a slot command was lost since the last sfc_clear_command_lost: its
// file was not written whole, or its reply could not be read whole. Every
// slot command notes a loss here; it is how the callers of the three that
// give no outcome (query_sfc_firmware, sfc_read_byte, sfc_write_byte) learn
// of one: clear, send, then look. A command that went out and was answered is
// trusted, whatever it answered. Kept like sfc_firmware_number.
bool sfc_command_lost();
void sfc_clear_command_lost();

// A query that is lost leaves the number 0 (noted as lost), as does a label
// that names no known firmware (not lost).
void query_sfc_firmware();
// The bulk transfers give false when a command file was not written whole or
// a reply came back short: a device that went away must not pass for one that
// sent these bytes. Every command is still sent, in order, either way.
bool sfc_bus_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
// 0 when no reply came, or the command never reached the device (both noted
// as lost).
std::uint8_t sfc_read_byte(std::uint32_t address);
void sfc_write_byte(std::uint32_t address, std::uint8_t value);
bool sfc_sram_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
bool sfc_sram_write(std::uint32_t address, const std::uint8_t* source, std::uint32_t length);
