// The NES slot commands talking to an emulated device with a cartridge in
// its NES slot.
#pragma once

#include "device/command.h"
#include "device/device_info.h"
#include "emulator/emulator.h"
#include "emulator/nes_cart.h"
#include "systems/unlisted/nes/nes_slot.h"
#include "systems/unlisted/nes/scramble.h"
#include "systems/unlisted/nes/write_queue.h"
#include "tests/support/test_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One sector of a command file, decoded.
struct SentSector {
    std::uint8_t command = 0;
    std::uint16_t address = 0;
    std::uint16_t length = 0;
    bool operator==(const SentSector& o) const {
        return command == o.command && address == o.address && length == o.length;
    }
};

inline std::ostream& operator<<(std::ostream& os, const SentSector& s) {
    return os << "{0x" << std::hex << int(s.command) << ", 0x" << s.address << ", " << std::dec << s.length << "}";
}

inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

inline emu::NesCartridge nrom() {
    emu::NesCartridge c;
    c.mapper = emu::NesMapper::Nrom;
    c.prg = test_image(0x8000, 1);
    c.chr = test_image(0x2000, 2);
    c.prg_ram_size = 0x2000;
    c.mirroring = emu::NesMirroring::Vertical;
    return c;
}

// UxROM with 8 PRG banks of 16 KB and CHR RAM.
inline emu::NesCartridge uxrom() {
    emu::NesCartridge c;
    c.mapper = emu::NesMapper::Uxrom;
    c.prg = test_image(0x20000, 3);
    return c;
}

// An erased flash cartridge: 32 KB PRG, 8 KB CHR.
inline emu::NesCartridge erased_nrom() {
    emu::NesCartridge c;
    c.prg.assign(0x8000, 0xFF);
    c.chr.assign(0x2000, 0xFF);
    return c;
}

class NesTest : public ::testing::Test {
protected:
    void TearDown() override { drive_root.clear(); }

    // A device with the slot firmware label and cartridge; opened, and the
    // firmware queried as an NES job does. The log starts empty afterwards.
    // Once per test: the device keeps its drive and slot.
    void start(const std::string& label, emu::NesCartridge cart, const std::string& build = "20210926") {
        use_ = std::make_unique<emu::Installed>(emu_);
        drive_root.clear();
        command_counter = 0;
        nes_firmware_number = 0;
        write_queue = WriteQueue{};
        scramble_context = BlowfishContext{};
        emu_.device().build_text = build;
        emu_.add_device_drive();
        auto c = std::make_unique<emu::NesCart>(label, std::move(cart));
        cart_ = c.get();
        emu_.device().add_module(std::move(c));
        ASSERT_TRUE(open_device());
        query_nes_firmware();
        emu_.clear_log();
        cart_->clear_bus();
    }

    std::vector<emu::Bytes> files() { return emu_.command_files(); }

    // Every sector of every command file, in order.
    std::vector<SentSector> sectors() {
        std::vector<SentSector> out;
        for (const auto& f : files())
            for (std::size_t pos = 0; pos + kSectorSize <= f.size(); pos += kSectorSize) {
                const std::uint8_t* s = f.data() + pos;
                EXPECT_EQ(s[1], kClassNes);
                out.push_back({s[2], le16(s + 4), le16(s + 8)});
            }
        return out;
    }

    std::vector<emu::Event> reads_of(const std::string& name) {
        std::vector<emu::Event> out;
        for (const auto& e : emu_.log())
            if (e.kind == emu::Event::FileRead && e.name == name) out.push_back(e);
        return out;
    }

    // What CPU or PPU space holds now, through the cartridge's banks.
    emu::Bytes cpu_bytes(std::uint16_t address, std::size_t length) {
        emu::Bytes b;
        for (std::size_t i = 0; i < length; ++i) b.push_back(cart_->cpu_peek(std::uint16_t(address + i)));
        return b;
    }
    emu::Bytes ppu_bytes(std::uint16_t address, std::size_t length) {
        emu::Bytes b;
        for (std::size_t i = 0; i < length; ++i) b.push_back(cart_->ppu_peek(std::uint16_t(address + i)));
        return b;
    }

    emu::Emulator emu_;
    std::unique_ptr<emu::Installed> use_;
    emu::NesCart* cart_ = nullptr;
};
