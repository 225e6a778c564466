// The device's own flash and its bootloader, on either face (hid_mode picks).
#pragma once

#include <cstdint>

// Guards a request to reboot into the bootloader; the bootloader knows it too.
constexpr std::uint32_t kRebootGuard = 0x5AA5F00Du;

int reboot_device(bool flag);
int send_update_prepare();
int flash_erase_page(std::uint32_t address);
// 0 when no reply came, or the query never reached the device.
std::uint32_t flash_page_crc(std::uint32_t address);
int flash_program(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);
int flash_program_hid32(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);
