// SFC cartridge identification (the SFC row's info entry) and the small
// pieces the other SFC functions share.
#pragma once

#include <QString>

#include <cstdint>

constexpr std::uint32_t kSfcIdentifyAddress = 0x00E000;
constexpr std::uint32_t kSfcIdentifyLength = 8192;
// The one title whose mapping type the table cannot express.
constexpr std::uint32_t kDerbyStallion96Key = 0x350BB992;

// Target of the identification read; the firmware steps use it as a page buffer.
// Both of these are used by Info in the GUI thread and by the update job in
// its worker thread, never at once: Info runs only while no job does.
extern std::uint8_t scratch_buffer[8192];
// The line that show_sfc_title and the firmware check format before logging.
extern QString driver_message;

// open_device as 1 (found, information filled) or 0.
int open_device_ok();
// Reads the 8 KB at $00:E000, looks its CRC-32 up and logs the outcome.
// 1 when the cartridge is in the title table. GUI thread: it presets the panel.
int sfc_cart_info();
// Logs the first row holding key and presets ROM SIZE, RAM SIZE and MMC TYPE;
// 0 (nothing logged, nothing preset) when no row holds it.
int show_sfc_title(unsigned key);
