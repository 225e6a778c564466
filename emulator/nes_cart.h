// The device's NES slot with a cartridge in it: the slot firmware's label,
// the class-0x0E commands, the window file, and a cartridge whose mapper
// decodes CPU and PPU space through its bank registers.
#pragma once

#include "emulator/emulator.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

enum class NesMapper {
    Nrom = 0,   // 16 or 32 KB PRG, 8 KB CHR, no registers
    Mmc1 = 1,   // serial register: five writes of bit 0, mirroring, PRG and CHR banks
    Uxrom = 2,  // 16 KB PRG bank at $8000, last bank fixed at $C000
    Cnrom = 3,  // 8 KB CHR bank
};

enum class NesMirroring { Horizontal, Vertical, SingleLower, SingleUpper };

struct NesCartridge {
    NesMapper mapper = NesMapper::Nrom;
    Bytes prg;                                          // PRG ROM or flash, a multiple of 16 KB
    Bytes chr;                                          // CHR ROM or flash, a multiple of 8 KB; empty: 8 KB CHR RAM
    std::size_t prg_ram_size = 0;                       // save RAM at $6000..$7FFF, 0: none
    NesMirroring mirroring = NesMirroring::Horizontal;  // the board's wiring (MMC1: after reset)
};

// One bus cycle group as the cartridge saw it, in order.
struct NesBusOp {
    enum Kind { CpuRead, PpuRead, CpuWrite, PpuWrite, FlashWrite, PrgProgram, ChrProgram };
    Kind kind;
    std::uint16_t address;
    std::uint16_t length = 1;  // reads: bytes read; writes: 1
    std::uint8_t value = 0;    // writes: the byte written
    bool operator==(const NesBusOp& o) const {
        return kind == o.kind && address == o.address && length == o.length && value == o.value;
    }
};

// The slot runs the firmware its label names, as the slot reports it:
// "NES_L072_FW4..." is 403, "NES_PCB02_FW<n>" is n, "GEN_PCB02_FW..." is 403
// on a device build of 20210926 or later and 402 before; other labels 0.
// From 403 on the slot shows the cartridge through the window file; below it
// reads answer in the reply file only and the first 8 data bytes of every
// flash-data sector arrive enciphered with the device id as Blowfish key.
//
// Bus view of the window file and of the batched read (0x13): the CPU's
// lower 16 KB belongs to the console, so offsets below $4000 show PPU space
// there and CPU space from $4000 on. The plain reads 0x04 and 0x07 see CPU
// and PPU space alone. Unmapped addresses read 0xFF (open bus).
//
// Flash: data sectors (0x09, 0x0A) program the arrays through the current
// banks; programming clears bits only, so the arrays must be erased (0xFF)
// first. Flash-mode writes (0x06) reach the PRG flash chip alone, not the
// mapper, and take the JEDEC sequences: byte program (AA 55 A0), chip erase
// (AA 55 80 AA 55 10) and 4 KB sector erase (... 30), unlock addresses
// compared on their low 11 bits ($555, $2AA).
//
// CHR flash (a cartridge with CHR that is not RAM) takes the same JEDEC
// sequences on PPU writes (0x08), unlock addresses compared on the low 11
// bits of the CHR offset. An erase of either chip keeps that chip busy for
// erase_busy_reads reads (one command or window read each): meanwhile every
// byte of the chip reads 0x00 (data polling: DQ7 low until the erase ends).
//
// Status byte (0x12): the low nibble tells how the board routes CIRAM A10,
// 0xA vertical, 0xB horizontal, 0x8 and 0x9 one screen (lower, upper);
// the high nibble is status_high.
class NesCart : public Module {
public:
    NesCart(std::string firmware_label, NesCartridge cartridge);

    // Another cartridge in the slot: memories, bank registers and flash
    // state start afresh; the slot's firmware and settings stay.
    void insert(NesCartridge cartridge);

    // The firmware number a label gives on a device of that build text.
    static int firmware_of(const std::string& label, const std::string& build_text);

    bool on_command(Device& device, const std::uint8_t* sector) override;
    bool read_window(Device& device, std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) override;

    std::string firmware_label;
    std::uint8_t status_high = 0;
    int erase_busy_reads = 0;  // 0: an erase is done at once

    // The cartridge's memories as they are now.
    const Bytes& prg() const { return prg_; }
    const Bytes& chr() const { return chr_; }
    bool chr_is_ram() const { return chr_ram_; }
    Bytes& prg_ram() { return prg_ram_; }
    const Bytes& ciram() const { return ciram_; }
    NesMirroring mirroring() const;

    // Reads without recording, through the banks as they stand.
    std::uint8_t cpu_peek(std::uint16_t address) const;
    std::uint8_t ppu_peek(std::uint16_t address) const;

    // Every bus access since construction or clear_bus().
    const std::vector<NesBusOp>& bus() const { return bus_; }
    void clear_bus() { bus_.clear(); }

    // The last flash configuration (0x0B), its four values in order.
    const std::array<std::uint16_t, 4>& flash_configuration() const { return flash_config_; }

private:
    long prg_offset(std::uint16_t address) const;
    long chr_offset(std::uint16_t address) const;
    std::size_t ciram_index(std::uint16_t address) const;

    void cpu_write(std::uint16_t address, std::uint8_t value);
    void ppu_write(std::uint16_t address, std::uint8_t value);
    void flash_write(std::uint16_t address, std::uint8_t value);
    // One JEDEC step of a flash chip at array offset; true when it erased.
    bool jedec_step(int& state, Bytes& array, long offset, std::uint8_t value);
    // A byte as a read sees it, a busy chip answering its status; polled
    // records which busy chip the read polled.
    struct Polled {
        bool prg = false, chr = false;
    };
    std::uint8_t read_byte(std::uint16_t address, bool ppu, Polled& polled) const;
    std::uint8_t view_read(std::uint16_t address, Polled& polled) const;  // window / batched-read view
    void end_read(const Polled& polled);
    void mapper_write(std::uint16_t address, std::uint8_t value);
    Bytes read_range(NesBusOp::Kind kind, std::uint16_t address, std::uint16_t length);

    NesMapper mapper_;
    NesMirroring board_mirroring_;
    Bytes prg_;
    Bytes chr_;
    bool chr_ram_;
    Bytes prg_ram_;
    Bytes ciram_;

    // Bank registers.
    std::uint8_t prg_bank_ = 0;  // UxROM
    std::uint8_t chr_bank_ = 0;  // CNROM
    std::uint8_t mmc1_shift_ = 0, mmc1_count_ = 0;
    std::uint8_t mmc1_control_;  // reset: last PRG bank fixed, the board's mirroring
    std::uint8_t mmc1_chr0_ = 0, mmc1_chr1_ = 0, mmc1_prg_ = 0;

    int jedec_state_ = 0;
    int chr_jedec_state_ = 0;
    int prg_busy_ = 0, chr_busy_ = 0;  // reads left until the erase ends
    std::array<std::uint16_t, 4> flash_config_{};
    std::vector<NesBusOp> bus_;
};

}  // namespace emu
