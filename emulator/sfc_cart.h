// The device's SFC cartridge slot and the cartridge in it.
#pragma once

#include "emulator/emulator.h"

#include <cstdint>
#include <memory>
#include <string>

namespace emu {

// How a cartridge decodes the 24-bit bus; numbered as the panel's MMC TYPE.
enum class SfcMapping {
    LoRom = 1,
    HiRom = 2,
    ExHiRom = 3,
    Derby96 = 4,
    Spc7110 = 5,
    Sdd1 = 6,
    Cx4 = 7,
};

// A cartridge: its ROM and save RAM as the chips hold them, and the decoding of
// the bus its board and enhancement chip do. A chip's bank registers start
// where a real chip starts after reset, so a dump that skips a register write
// reads the wrong bytes. Unmapped addresses read 0xFF.
class SfcCart {
public:
    SfcCart(SfcMapping mapping, Bytes rom, std::size_t sram_size);

    SfcMapping mapping() const { return mapping_; }
    const Bytes& rom() const { return rom_; }
    Bytes& sram() { return sram_; }

    std::uint8_t read(std::uint32_t address) const;
    // count bytes of the bus from address on, as read() gives them one by one.
    void read_range(std::uint32_t address, std::uint8_t* dst, std::uint32_t count) const;
    void write(std::uint32_t address, std::uint8_t value);
    // Save RAM alone, as the slot's save commands reach it; false when the
    // address decodes to no save RAM.
    bool sram_read(std::uint32_t address, std::uint8_t* value) const;
    bool sram_write(std::uint32_t address, std::uint8_t value);

    // The value $7F52 must hold before a CX4 board reads its second ROM half
    // right; -1 when the board reads right whatever it holds.
    int cx4_required_config() const;

private:
    // ROM offset for the address, or -1 when the address is not ROM.
    long rom_offset(std::uint32_t address) const;
    long sram_offset(std::uint32_t address) const;
    std::uint8_t rom_at(long offset) const;

    SfcMapping mapping_;
    Bytes rom_;
    Bytes sram_;
    // SPC7110 data ROM: $4831..$4833 page the 1 MB windows at $D0, $E0, $F0;
    // $4834 = 0xFF switches the data ROM on.
    std::uint8_t spc_page_[3] = {0, 1, 2};
    std::uint8_t spc_enable_ = 0;
    // SDD-1: $4804..$4807 page the 1 MB windows at $C0, $D0, $E0, $F0.
    std::uint8_t sdd1_page_[4] = {0, 1, 2, 3};
    // CX4 $7F52: ROM configuration; reset leaves it matching no board.
    std::uint8_t cx4_config_ = 0xFF;
};

// The SFC slot's firmware: its label, the window file, bus and save commands
// of class 0x0F. Silent while the device runs its bootloader.
class SfcSlot : public Module {
public:
    // Sets the label "<prefix><number>" and the window the firmware offers:
    // below 320 the window file covers the 8 MB half chosen by the select.
    void set_firmware(const std::string& prefix, int number);
    // Any label text; half_window says which window this firmware offers.
    void set_firmware_label(const std::string& label, bool half_window);

    void insert(std::unique_ptr<SfcCart> cart) { cart_ = std::move(cart); }
    void eject() { cart_.reset(); }
    SfcCart* cart() { return cart_.get(); }

    const std::string& firmware_label() const { return label_; }
    bool half_window() const { return half_window_; }
    int window_half() const { return window_half_; }

    bool on_command(Device& device, const std::uint8_t* sector) override;
    bool read_window(Device& device, std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) override;

    static constexpr std::uint32_t kHalfWindowSize = 0x800000;

private:
    void bus_read(std::uint32_t address, std::uint8_t* dst, std::uint32_t count) const;

    std::unique_ptr<SfcCart> cart_;
    std::string label_ = "SFC_PCB02_FW400";
    bool half_window_ = false;
    int window_half_ = 0;
};

}  // namespace emu
