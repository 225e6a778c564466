// Commands of the device's NES slot (class 0x0E). The slot firmware's label,
// queried after every device open, decides whether reads go through the window
// file or reply chunks and whether flash payloads are scrambled.
#pragma once

#include "device/command.h"

#include <cstdint>

constexpr int kNesNewFirmware = 403;   // window reads, batched queue, plain flash data
constexpr int kNesReadChunk = 2048;    // largest read of one command
constexpr int kNesBlockChunk = 498;    // data bytes of one block-write sector
constexpr int kNesBatchEntries = 124;  // write entries one batched sector holds

// Process-wide, 0 at start; changed only by a label that matches a pattern.
// Written and read in the NES job's worker thread.
extern std::int32_t nes_firmware_number;

// The slot's record of lost commands since the last nes_clear_command_lost:
// a command file not written whole (the device never saw it, and the reply
// file still holds an earlier answer) or a reply not read whole. The slot
// commands and the register-write queue give their callers no outcome, so
// every one of them notes a loss here; a job clears the record when it
// starts and looks at it before it reports success. A command that went out
// and was answered is trusted, whatever it answered. Kept like
// nes_firmware_number.
enum NesLoss : unsigned {
    kNesLostFile = 1,
    kNesLostReply = 2,
};
unsigned nes_command_losses();  // the NesLoss bits noted
inline bool nes_command_lost() { return nes_command_losses() != 0; }
void nes_clear_command_lost();

// Sends the sectors as one command file, noting a file not written whole.
bool send_nes_sectors(CommandSector* sectors, std::size_t count);

// Queries the slot firmware label and returns the resulting number. A
// "NES_PCB02_FW" label below 403 also keys the scrambling with device_id.
// A query that never went out, or whose reply was not read whole, changes
// neither.
int query_nes_firmware();

// A chunk whose command never went out leaves its part of destination as it was.
void nes_cpu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length);
void nes_ppu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length);

// Block writes: one command file with a sector per started 498 bytes.
void nes_cpu_write_block(std::uint16_t address, const std::uint8_t* source, int count);
void nes_prg_flash(std::uint16_t address, const std::uint8_t* source, int count);
void nes_chr_flash(std::uint16_t address, const std::uint8_t* source, int count);

// Sends the low 16 bits of the four values.
void nes_flash_configure(int a, int b, int c, int d);

// The slot's status byte; 0 when no reply arrived or the command never went
// out.
std::uint8_t nes_status();

// Up to 124 register writes and a read of length bytes at address, one sector
// per 2048 bytes read, every sector carrying the same writes. Length 0 sends
// the writes alone (read length 1, no reply read).
void nes_batched_access(std::uint16_t address, std::uint8_t* destination, std::uint16_t length,
                        const std::uint16_t* write_addresses, const std::uint8_t* write_values,
                        std::uint8_t write_count);
