// The system table's one row and the filter texts of the five systems, as the
// file dialogs receive them.
#include "systems/system_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "systems/sfc/sfc_firmware.h"
#include "systems/sfc/sfc_identify.h"
#include "systems/sfc/sfc_mapping.h"

namespace {

// A zero-terminated text that fits its field, with room for the zero.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    // memchr looks only within the field's N bytes; a field with no zero fails the expectation and
    // is still returned as all N bytes, so the mismatch shows its content.
    const void* zero = std::memchr(field, '\0', N);
    EXPECT_NE(zero, nullptr) << "no terminating zero in a field of " << N;
    return zero == nullptr ? std::string(field, N) : std::string(field);
}

// The single row is the SFC one: kind 15 is kKindSfc, as KindValues shows, and every hook points
// at an SFC function.
TEST(SystemTable, OneSfcRow) {
    ASSERT_EQ(system_table_size, 1u);
    const SystemRow& row = system_table[0];
    EXPECT_EQ(row.index, 0);
    EXPECT_EQ(row.kind, 15);
    EXPECT_EQ(field_text(row.icon), ":/images/sfc.png");
    EXPECT_EQ(field_text(row.name), "SFC");
    EXPECT_EQ(field_text(row.tooltip), "");
    EXPECT_EQ(row.info, &sfc_cart_info);
    EXPECT_EQ(row.rom_init, &sfc_rom_init);
    EXPECT_EQ(row.rom_read, &sfc_rom_read);
    EXPECT_EQ(row.save_init, &sfc_save_init);
    EXPECT_EQ(row.save_read, &sfc_save_read);
    EXPECT_EQ(row.save_write, &sfc_save_write);
    EXPECT_EQ(row.flash_init, &sfc_flash_init);
    EXPECT_EQ(row.flash_write, &sfc_flash_write);
    EXPECT_EQ(row.firmware_prepare, &sfc_firmware_prepare);
    EXPECT_EQ(row.firmware_step, &sfc_firmware_step);
    // Set during static initialisation, before any test runs.
    ASSERT_NE(row.rom_filter, nullptr);
    ASSERT_NE(row.save_filter, nullptr);
    // STREQ compares the texts, so the row only needs to point at filter strings equal to
    // sfc_filters.
    EXPECT_STREQ(row.rom_filter, sfc_filters.rom);
    EXPECT_STREQ(row.save_filter, sfc_filters.save);
}

TEST(SystemTable, FieldSizesOfTheRow) {
    // Sizes include the terminating zero: ":/images/sfc.png" is 16 characters and fits the 20-byte
    // icon field.
    EXPECT_EQ(sizeof(SystemRow::icon), 20u);
    EXPECT_EQ(sizeof(SystemRow::name), 10u);
    EXPECT_EQ(sizeof(SystemRow::tooltip), 10u);
    EXPECT_EQ(sizeof(SystemKind), 4u);
}

// Each text separates its filters with ";;", the separator Qt file dialogs split on; the save
// filter lists each save type before the catch-all.
TEST(SystemTable, FilterTextsOfEverySystem) {
    struct Case {
        const FilterPair* pair;
        const char* rom;
        const char* save;
    } cases[] = {
        {&n64_filters, "N64 Rom (*.z64);;All Rom (*.*)",
         "N64 save (*.sra *.eep *.fla);;N64 sram (*.sra);;N64 Flash RAM (*.fla);;N64 EEP (*.eep)"},
        {&nes_filters, "NES Rom (*.nes);;All Rom (*.*)", "NES save (*.sav);;All files (*.*)"},
        {&sfc_filters, "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)", "SFC/SNES save (*.srm);;All files (*.*)"},
        {&ws_filters, "WS/WSC Rom (*.ws *.wsc);;All Rom (*.*)",
         "WS/WSC sram save (*.sav);;WS/WSC eep save (*.eep);;All files (*.*)"},
        {&md_filters, "MD/GEN Rom (*.md *.bin);;All Rom (*.*)",
         "MD/GEN sram save (*.srm);;MD/GEN eep save (*.eep);;MD/GEN FRAM save (*.frm);;All files (*.*)"},
    };
    for (const Case& k : cases) {
        EXPECT_STREQ(k.pair->rom, k.rom);
        EXPECT_STREQ(k.pair->save, k.save);
    }
}

// Values are fixed rather than only distinct: a kind is stored as this number, so changing one
// changes what the table rows hold.
TEST(SystemTable, KindValues) {
    const struct {
        SystemKind kind;
        int value;
    } kinds[] = {{kKindWs, 10}, {kKindNes, 14}, {kKindSfc, 15}, {kKindN64, 16}, {kKindPce, 17}, {kKindMd, 19}};
    for (const auto& k : kinds) EXPECT_EQ(k.kind, k.value);
}

}  // namespace
