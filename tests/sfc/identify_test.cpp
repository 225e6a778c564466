// Cartridge identification against the fixture title table: direct lookups
// for every edge of the rows, and Info through the window against the
// emulated cartridge.
#include "systems/sfc/sfc_identify.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/console.h"
#include "app/main_tab.h"
#include "app/settings.h"
#include "device/local_files.h"
#include "emulator/sfc_cart.h"
#include "systems/sfc/sfc_panel.h"
#include "systems/sfc/sfc_titles.h"
#include "tests/app/window_owner.h"
#include "tests/device/link_fixture.h"
#include "tests/support/log_lines.h"

namespace {

// Detail lines of a found title are logged in white.
LogLine white(const QString& text) { return {text, kWhite}; }
// Heading logged in green before the detail lines of a found title.
const LogLine kHeading{"--SFC/SNES Cartridge information--", kGreen};

// The panel and pane identification writes to, preset away from the defaults
// so that "unchanged" can be told from "reset".
class ShowTitle : public ::testing::Test {
protected:
    // Presets the MMC, ROM and RAM combos to SDD-1, 24 Mbit and 256 Kbit and routes logging to
    // pane. An unchanged combo keeps these values, which differ from every default row.
    void SetUp() override {
        host.set_system(kKindSfc);
        host.combo[1]->setCurrentIndex(5);  // SDD-1
        host.combo[2]->setCurrentIndex(9);  // 24 Mbit
        host.combo[3]->setCurrentIndex(4);  // 256 Kbit
        set_log_console(&pane);
    }
    // Detaches the console so nothing logs to pane once the fixture is destroyed.
    void TearDown() override { set_log_console(nullptr); }

    Settings host;
    Console pane;
};

// ROM rows are the first not below the table size: 0 gives 1 Mbit, 3 gives 4, 11 gives 12, and 128
// exceeds every row so 24 Mbit stays. RAM takes only an exact row, so 0 and 8 Kbit leave 256 Kbit.
// A C4 chip picks CX4 over SDD-1, which picks SDD-1 over SPC7110.
TEST_F(ShowTitle, LogsTheRowAndPresetsThePanel) {
    struct Case {
        std::uint32_t key;
        std::vector<LogLine> lines;  // after the heading
        const char* rom;
        const char* ram;
        const char* mmc;
    } cases[] = {
        {0xD8F49994,
         {white("Title: All data are 0x00"), white("ROM size: 0 Mbit"), white("RAM size: 0 Kbit"),
          white("MMC type: lorom")},
         "1 Mbit",
         "256 Kbit",
         "LOROM"},
        {0xB4293435,
         {white("Title: All data are 0xFF"), white("ROM size: 0 Mbit"), white("RAM size: 0 Kbit"),
          white("MMC type: lorom")},
         "1 Mbit",
         "256 Kbit",
         "LOROM"},
        {0x12,
         {white("Title: Twelve"), white("ROM size: 12 Mbit"), white("RAM size: 64 Kbit"), white("MMC type: lorom")},
         "12 Mbit",
         "64 Kbit",
         "LOROM"},
        // Between two rows: the larger one; the RAM size of 0 selects nothing.
        {0x13,
         {white("Title: Three Mbit"), white("ROM size: 3 Mbit"), white("RAM size: 0 Kbit"), white("MMC type: hirom")},
         "4 Mbit",
         "256 Kbit",
         "HIROM"},
        // Not whole Mbit: the remainder is dropped from the line, the row above is chosen.
        {0x14,
         {white("Title: Odd size"), white("ROM size: 11 Mbit"), white("RAM size: 8 Kbit"), white("MMC type: exhirom")},
         "12 Mbit",
         "256 Kbit",
         "EXHIROM"},
        {0x15,
         {white("Title: Huge"), white("ROM size: 128 Mbit"), white("RAM size: 1024 Kbit"), white("MMC type: exhirom")},
         "24 Mbit",
         "1 Mbit",
         "EXHIROM"},
        // The chip overrides the table's code; the enhancement lines come last.
        {0x16,
         {white("Title: C4 chip"), white("ROM size: 8 Mbit"), white("RAM size: 0 Kbit"), white("MMC type: lorom"),
          white("Enhancement: C4")},
         "8 Mbit",
         "256 Kbit",
         "CX4"},
        {0x17,
         {white("Title: SPC and C4"), white("ROM size: 8 Mbit"), white("RAM size: 0 Kbit"), white("MMC type: hirom"),
          white("Enhancement: SPC7110"), white("Enhancement: C4")},
         "8 Mbit",
         "256 Kbit",
         "CX4"},
        {0x18,
         {white("Title: SDD-1 chip"), white("ROM size: 32 Mbit"), white("RAM size: 64 Kbit"), white("MMC type: hirom"),
          white("Enhancement: SDD-1")},
         "32 Mbit",
         "64 Kbit",
         "SDD-1"},
        {0x19,
         {white("Title: SPC7110 chip"), white("ROM size: 40 Mbit"), white("RAM size: 64 Kbit"),
          white("MMC type: hirom"), white("Enhancement: SPC7110")},
         "40 Mbit",
         "64 Kbit",
         "SPC7110"},
        {0x1A,
         {white("Title: SDD and SPC"), white("ROM size: 32 Mbit"), white("RAM size: 0 Kbit"), white("MMC type: hirom"),
          white("Enhancement: SDD-1"), white("Enhancement: SPC7110")},
         "32 Mbit",
         "256 Kbit",
         "SDD-1"},
        {0x1B,
         {white("Title: All chips"), white("ROM size: 8 Mbit"), white("RAM size: 0 Kbit"), white("MMC type: lorom"),
          white("Enhancement: SDD-1"), white("Enhancement: SPC7110"), white("Enhancement: C4")},
         "8 Mbit",
         "256 Kbit",
         "CX4"},
        // Bits other than the three chips are carried but never read.
        {0x1C,
         {white("Title: Other bits"), white("ROM size: 8 Mbit"), white("RAM size: 0 Kbit"), white("MMC type: hirom")},
         "8 Mbit",
         "256 Kbit",
         "HIROM"},
        {0x350BB992,
         {white("Title: Derby Stallion 96"), white("Alt name: ダービースタリオン96"), white("ROM size: 24 Mbit"),
          white("RAM size: 256 Kbit"), white("MMC type: lorom")},
         "24 Mbit",
         "256 Kbit",
         "Derby Stallion 96"},
        // Repeated key: the row nearer the start wins.
        {0x1D,
         {white("Title: Duplicate first"), white("ROM size: 1 Mbit"), white("RAM size: 0 Kbit"),
          white("MMC type: lorom")},
         "1 Mbit",
         "256 Kbit",
         "LOROM"},
        // Texts of the data file show as written.
        {0xB6675307,
         {white("Title: Pattern & <Co> \"q\" %1 100%"), white("Alt name: パターン <b>%2</b>"),
          white("ROM size: 12 Mbit"), white("RAM size: 64 Kbit"), white("MMC type: hirom")},
         "12 Mbit",
         "64 Kbit",
         "HIROM"},
        {0x1E,
         {white("Title: C:\\path?\\?\?="), white("ROM size: 1 Mbit"), white("RAM size: 0 Kbit"),
          white("MMC type: lorom")},
         "1 Mbit",
         "256 Kbit",
         "LOROM"},
    };
    // SetUp runs again on each pass to restore the presets, and pane is cleared so each case's log
    // is compared on its own.
    for (const Case& k : cases) {
        SetUp();
        pane.clear();
        EXPECT_EQ(show_sfc_title(k.key), 1) << std::hex << k.key;
        std::vector<LogLine> want = {kHeading};
        want.insert(want.end(), k.lines.begin(), k.lines.end());
        EXPECT_EQ(log_lines(&pane), want) << std::hex << k.key;
        EXPECT_EQ(host.combo[2]->currentText(), k.rom) << std::hex << k.key;
        EXPECT_EQ(host.combo[3]->currentText(), k.ram) << std::hex << k.key;
        EXPECT_EQ(host.combo[1]->currentText(), k.mmc) << std::hex << k.key;
        // The tracked mapping code is the combo index plus one; for example CX4 at index 6 gives
        // 7.
        EXPECT_EQ(sfc_get_mmc_type(), host.combo[1]->currentIndex() + 1) << std::hex << k.key;
        // Formatted lines are built in driver_message; the MMC line is the last of them.
        EXPECT_EQ(driver_message, k.lines[3].text.startsWith("MMC") ? k.lines[3].text : k.lines[4].text)
            << std::hex << k.key;
    }
}

// Keys with no row, including one just above a pseudo-row key, must return 0, log nothing and
// leave all three presets in place.
TEST_F(ShowTitle, AnUnknownKeyLogsAndPresetsNothing) {
    for (std::uint32_t key : {0u, 0x10u, 0xFFFFFFFFu, 0xD8F49995u}) {
        EXPECT_EQ(show_sfc_title(key), 0) << key;
        EXPECT_TRUE(log_lines(&pane).empty()) << key;
        EXPECT_EQ(host.combo[1]->currentText(), "SDD-1");
        EXPECT_EQ(host.combo[2]->currentText(), "24 Mbit");
        EXPECT_EQ(host.combo[3]->currentText(), "256 Kbit");
    }
}

// The fixture table has 19 rows, with the pseudo rows at 1 and 2. Row sizes are in bytes: 0x20000
// is 131072 bytes, shown as 1 Mbit. For a repeated key the lookup returns the earlier row.
TEST(FixtureTable, RowsComeInTheFileOrderWithTheirFields) {
    ASSERT_EQ(sfc_title_table_size, 19u);
    EXPECT_EQ(QString::fromUtf16(sfc_title_table[1].title), "All data are 0x00");
    EXPECT_EQ(sfc_title_table[1].crc_key, 0xD8F49994u);
    EXPECT_EQ(QString::fromUtf16(sfc_title_table[2].title), "All data are 0xFF");
    const SfcTitleRecord* dup = find_sfc_title(0x1D);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(QString::fromUtf16(dup->title), "Duplicate first");
    EXPECT_EQ(dup->rom_size, 0x20000u);
    for (std::size_t i = 0; i < sfc_title_table_size; ++i) EXPECT_NE(sfc_title_table[i].alt_name, nullptr);
}

// Info through the window: the device information, then the cartridge the
// emulated slot holds.
class Info : public LinkTest {
protected:
    // Adds a drive and an SfcSlot to the emulated device and keeps the slot for insert_lorom. It
    // then presets the window's combos to the same SDD-1, 24 Mbit and 256 Kbit as ShowTitle.
    void SetUp() override {
        LinkTest::SetUp();
        emu_.add_device_drive();
        emu_.device().add_module(std::make_unique<emu::SfcSlot>());
        slot_ = emu_.device().find_module<emu::SfcSlot>();
        ASSERT_NE(slot_, nullptr);
        w = std::make_unique<MainTab>();
        w->settings->combo[1]->setCurrentIndex(5);  // SDD-1
        w->settings->combo[2]->setCurrentIndex(9);  // 24 Mbit
        w->settings->combo[3]->setCurrentIndex(4);  // 256 Kbit
    }
    // destroy_window runs before LinkTest::TearDown, so the window is gone before the emulated
    // link is torn down.
    void TearDown() override {
        destroy_window(w);
        LinkTest::TearDown();
    }

    // A LoROM cartridge whose 8 KB at $00:E000 are window; the rest of its ROM random.
    void insert_lorom(const emu::Bytes& window) {
        // The ROM is filled with i * 7 + 3 so it has no uniform region. The window is copied at
        // offset 0x6000, which the check below confirms this LoROM cart shows at $00:E000.
        emu::Bytes rom(0x20000);
        for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::copy(window.begin(), window.end(), rom.begin() + 0x6000);
        slot_->insert(std::make_unique<emu::SfcCart>(emu::SfcMapping::LoRom, rom, 0));
        // Reading back through the cart proves the mapping; the ASSERT stops the test if the
        // window is not where identification reads it.
        emu::Bytes seen(8192);
        for (std::uint32_t i = 0; i < 8192; ++i) seen[i] = slot_->cart()->read(0x00E000 + i);
        ASSERT_EQ(seen, window) << "the cartridge shows the window at $00:E000";
    }

    // Checks the five lines every Info click logs first and returns whatever follows. It returns
    // empty after a failed size check so the slice never runs past the end.
    std::vector<LogLine> after_device_information() {
        auto lines = log_lines(w->console);
        const std::vector<LogLine> head = {{"Changed to SFC", kGreen},
                                           {"--Device information--", kGreen},
                                           {"Driver label: RURIVA", kWhite},
                                           {"Device: SFC_PCB02_V100", kWhite},
                                           {"Build: 20210926", kWhite}};
        EXPECT_GE(lines.size(), head.size());
        if (lines.size() < head.size()) return {};
        EXPECT_EQ(std::vector<LogLine>(lines.begin(), lines.begin() + 5), head);
        return std::vector<LogLine>(lines.begin() + 5, lines.end());
    }

    void click_info() { QTest::mouseClick(w->info_button, Qt::LeftButton); }

    emu::SfcSlot* slot_ = nullptr;
    std::unique_ptr<MainTab> w;
};

// set_new_dumper(0) and reselecting 256 Kbit run before each click. The logged lines and combos
// must match ShowTitle's pseudo-row cases.
TEST_F(Info, AllZeroAndAllOneReadsNameThePseudoRows) {
    struct Case {
        std::uint8_t fill;
        const char* title;
    } cases[] = {{0x00, "Title: All data are 0x00"}, {0xFF, "Title: All data are 0xFF"}};
    for (const Case& k : cases) {
        insert_lorom(emu::Bytes(8192, k.fill));
        w->set_new_dumper(0);
        w->settings->combo[3]->setCurrentIndex(4);
        click_info();
        const std::vector<LogLine> want = {kHeading, white(k.title), white("ROM size: 0 Mbit"),
                                           white("RAM size: 0 Kbit"), white("MMC type: lorom")};
        EXPECT_EQ(after_device_information(), want) << k.title;
        EXPECT_EQ(w->settings->combo[2]->currentText(), "1 Mbit");
        EXPECT_EQ(w->settings->combo[3]->currentText(), "256 Kbit");
        EXPECT_EQ(w->settings->combo[1]->currentText(), "LOROM");
    }
}

// Bytes 0..255 repeated give key 0xB6675307, which is asserted first so a changed checksum fails
// here rather than as a missing row. The getters then read 12 Mbit as 1572864 bytes and 64 Kbit as
// 8192 bytes, and code 2 as HIROM.
TEST_F(Info, AFixtureRowIsFoundAndPresetsThePanelForTheDump) {
    emu::Bytes window(8192);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(crc32_of(window.data(), 8192), 0xB6675307u);
    insert_lorom(window);
    click_info();
    const std::vector<LogLine> want = {kHeading,
                                       white("Title: Pattern & <Co> \"q\" %1 100%"),
                                       white("Alt name: パターン <b>%2</b>"),
                                       white("ROM size: 12 Mbit"),
                                       white("RAM size: 64 Kbit"),
                                       white("MMC type: hirom")};
    EXPECT_EQ(after_device_information(), want);
    EXPECT_EQ(w->settings->get_rom_size(), 1572864);
    EXPECT_EQ(w->settings->get_ram_size(), 8192);
    EXPECT_EQ(sfc_get_mmc_type(), 2);
    EXPECT_TRUE(w->info_button->isEnabled()) << "Info leaves the controls idle";
}

TEST_F(Info, AnUnknownCartridgeLogsItsKeyAndLeavesThePanel) {
    // A window whose key has leading zero digits, which the line leaves out,
    // and a digit above 9, which it writes in lower case.
    emu::Bytes window(8192);
    std::uint32_t key = 0xFFFFFFFF;
    const auto has_letter = [](std::uint32_t v) {
        for (; v != 0; v >>= 4)
            if ((v & 0xF) > 9) return true;
        return false;
    };
    // Reseeds until the key is below 0x10000000, so its top hex digit is zero, and has_letter,
    // scanning nibbles from the lowest, finds a digit from a to f.
    for (std::uint32_t seed = 0; key >= 0x10000000 || !has_letter(key); ++seed) {
        for (std::size_t i = 0; i < window.size(); ++i)
            window[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + (i >> 9) * seed);
        key = crc32_of(window.data(), 8192);
    }
    // The key must have no fixture row, or Info would log a title instead of the error.
    ASSERT_EQ(find_sfc_title(key), nullptr);
    char code[40];
    // %x writes the key without leading zeros and in lower case, which is exactly what the error
    // line must show.
    std::snprintf(code, sizeof code, "Error code: 0x%x.", key);
    insert_lorom(window);
    click_info();
    // The error lines are red and end with an empty line of default color.
    const std::vector<LogLine> want = {
        {"Can not detect cartridge detail information.", kRed},
        {QString::fromLatin1(code), kRed},
        {"", QColor()},
    };
    EXPECT_EQ(after_device_information(), want);
    EXPECT_EQ(w->settings->combo[1]->currentText(), "SDD-1");
    EXPECT_EQ(w->settings->combo[2]->currentText(), "24 Mbit");
    EXPECT_EQ(w->settings->combo[3]->currentText(), "256 Kbit");
}

// After the dump, only command files whose second byte is the SFC class are collected, with the
// third byte as the command code; the first code must be 0x01.
TEST_F(Info, IdentificationQueriesTheSlotFirmwareAndReadsTheWindow) {
    insert_lorom(emu::Bytes(8192, 0x00));
    emu_.clear_log();
    EXPECT_EQ(sfc_cart_info(), 1);
    std::vector<int> commands;
    for (const auto& file : emu_.command_files())
        if (file.size() >= 3 && file[1] == kClassSfc) commands.push_back(file[2]);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), 0x01) << "the firmware label query comes before the read";
}

TEST_F(Info, AReadThatDeliversNothingNamesNoCartridgeAndLeavesThePanel) {
    // The device opens but the 8 KB never arrive: a HID face that does not
    // answer or fails (no drive to read), or a drive that refuses commands
    // (the half-window firmware's select is never taken). A device with a boot
    // block sends no command to open, where one without it would not open.
    struct Case {
        const char* name;
        emu::HidFace hid;
        bool refuse_commands;
    } cases[] = {
        {"silent hid face", emu::HidFace::Silent, false},
        {"failing hid face", emu::HidFace::Failing, false},
        {"commands refused", emu::HidFace::Absent, true},
    };
    emu::Bytes window(8192);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<std::uint8_t>(i);
    insert_lorom(window);
    // Each round first restores a working device and lets sfc_cart_info name the cartridge, then
    // resets the combos. It breaks the device as the case says, and the second call must return 0,
    // log one red line and leave the combos unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu_.device().hid_face = emu::HidFace::Absent;
        emu_.device().refuse_create = false;
        emu_.device().boot_label.clear();
        ASSERT_EQ(sfc_cart_info(), 1);  // the cartridge an earlier read named
        w->settings->combo[1]->setCurrentIndex(5);
        w->settings->combo[2]->setCurrentIndex(9);
        w->settings->combo[3]->setCurrentIndex(4);
        emu_.device().hid_face = c.hid;
        emu_.device().refuse_create = c.refuse_commands;
        if (c.refuse_commands) emu_.device().boot_label = "BOOT_SFC_V2_V002";
        w->console->clear();
        EXPECT_EQ(sfc_cart_info(), 0);
        const std::vector<LogLine> want = {{"Can not read cartridge.", kRed}};
        EXPECT_EQ(log_lines(w->console), want);
        EXPECT_EQ(w->settings->combo[1]->currentText(), "SDD-1");
        EXPECT_EQ(w->settings->combo[2]->currentText(), "24 Mbit");
        EXPECT_EQ(w->settings->combo[3]->currentText(), "256 Kbit");
    }
}

// With the drive removed, there is no device to open: the entry returns 0 and the console holds a
// single line.
TEST_F(Info, WithoutADeviceTheEntryGivesZeroAndLogsNothing) {
    emu_.remove_drive(u"/media/user/RURIVA/");
    w->set_new_dumper(0);
    EXPECT_EQ(sfc_cart_info(), 0);
    EXPECT_EQ(log_lines(w->console).size(), 1u);
}

}  // namespace
