// Commands of the SFC cartridge slot. Bus addresses are 24-bit, bank in bits 16..23.
#pragma once

#include <cstdint>

extern std::int32_t sfc_firmware_number;

void query_sfc_firmware();
void sfc_bus_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
std::uint8_t sfc_read_byte(std::uint32_t address);
void sfc_write_byte(std::uint32_t address, std::uint8_t value);
void sfc_sram_read(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
void sfc_sram_write(std::uint32_t address, const std::uint8_t* source, std::uint32_t length);
