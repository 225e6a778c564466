// A device link talking to a fresh emulated device.
#pragma once

#include "device/command.h"
#include "device/device_info.h"
#include "device/hid.h"
#include "emulator/emulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Base for the device tests: each test gets a fresh Emulator, with use_ holding an emu::Installed
// built on it for the test's lifetime.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        use_ = std::make_unique<emu::Installed>(emu_);
        drive_root.clear();
        command_counter = 0;
        // Opening with count 0 releases any HID handle left open, so each test starts with none;
        // TearDown does the same.
        hid_open(0, 0, 0, 0, 0);
    }
    void TearDown() override {
        hid_open(0, 0, 0, 0, 0);
        drive_root.clear();
    }

    // Collects the emulator log's events of one kind, keeping their order.
    std::vector<emu::Event> events_of(emu::Event::Kind kind) {
        std::vector<emu::Event> out;
        for (const auto& e : emu_.log())
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    emu::Emulator emu_;
    std::unique_ptr<emu::Installed> use_;
};
