// The title table the program is built with.
#include "systems/sfc/sfc_titles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/local_files.h"

namespace {

// 8192 bytes that are all 0x00 or all 0xFF must find rows with those titles, an empty alternate
// name, zero sizes, code 1 and no flags. The same two keys are then also looked up by their
// literal values.
TEST(BuiltinTitles, HoldsTheTwoPseudoRowsThatNameUniformReads) {
    struct Pseudo {
        std::uint8_t fill;
        std::u16string title;
    } pseudo[] = {{0x00, u"All data are 0x00"}, {0xFF, u"All data are 0xFF"}};
    for (const Pseudo& p : pseudo) {
        const std::vector<std::uint8_t> read(8192, p.fill);
        const SfcTitleRecord* row = find_sfc_title(crc32_of(read.data(), 8192));
        ASSERT_NE(row, nullptr) << int(p.fill);
        EXPECT_EQ(std::u16string(row->title), p.title);
        EXPECT_EQ(std::u16string(row->alt_name), u"");
        EXPECT_EQ(row->rom_size, 0u);
        EXPECT_EQ(row->ram_size, 0u);
        EXPECT_EQ(row->mmc_type, 1u);
        EXPECT_EQ(row->flags, 0u);
    }
    EXPECT_EQ(find_sfc_title(0xD8F49994)->crc_key, 0xD8F49994u);
    EXPECT_EQ(find_sfc_title(0xB4293435)->crc_key, 0xB4293435u);
}

// Every row must carry a code from 1 to 3 and non-null title and alt_name pointers.
TEST(BuiltinTitles, EveryRowHoldsAMappingCodeTheSettingsKnow) {
    ASSERT_GE(sfc_title_table_size, 2u);
    for (std::size_t i = 0; i < sfc_title_table_size; ++i) {
        const SfcTitleRecord& row = sfc_title_table[i];
        EXPECT_TRUE(row.mmc_type >= 1 && row.mmc_type <= 3) << i;
        EXPECT_NE(row.title, nullptr);
        EXPECT_NE(row.alt_name, nullptr);
    }
}

}  // namespace
