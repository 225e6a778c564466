// The device link talking to an emulated device with a cartridge in its SFC slot.
#pragma once

#include "device/sfc_slot.h"
#include "emulator/sfc_cart.h"
#include "tests/device/link_fixture.h"
#include "tests/support/test_image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline std::uint32_t field_le(const emu::Bytes& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Whether every byte of b in [from, to) is zero.
inline bool zero_between(const emu::Bytes& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (b[i] != 0) return false;
    return true;
}

class SfcTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        emu_.add_device_drive();
        emu_.device().add_module(std::make_unique<emu::SfcSlot>());
        slot_ = emu_.device().find_module<emu::SfcSlot>();
        ASSERT_NE(slot_, nullptr);
        ASSERT_TRUE(open_device());
        // The link knows the window the slot's firmware offers, as after any start entry.
        query_sfc_firmware();
        ASSERT_EQ(sfc_firmware_number, 400);
        emu_.clear_log();
    }

    emu::SfcCart& insert(emu::SfcMapping mapping, std::size_t rom_size, std::size_t sram_size = 0,
                         std::uint32_t seed = 1) {
        slot_->insert(std::make_unique<emu::SfcCart>(mapping, test_image(rom_size, seed), sram_size));
        return *slot_->cart();
    }

    // The slot runs this firmware and the link has queried it; the log starts afresh.
    void use_firmware(const std::string& prefix, int number) {
        slot_->set_firmware(prefix, number);
        query_sfc_firmware();
        ASSERT_EQ(sfc_firmware_number, number);
        emu_.clear_log();
    }

    emu::SfcSlot* slot_ = nullptr;
};
