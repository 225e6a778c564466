// The SFC title table: cartridges known by the CRC-32 of the 8 KB at $00:E000.
// The rows come from titles.tsv, turned into this array when the program is
// built; tests build fixture tables from their own files the same way.
#pragma once

#include <cstddef>
#include <cstdint>

// Enhancement flags of a row; other bits are carried but never read.
constexpr std::uint32_t kFlagC4 = 0x4;
constexpr std::uint32_t kFlagSdd1 = 0x400;
constexpr std::uint32_t kFlagSpc7110 = 0x4000;

struct SfcTitleRecord {
    const char16_t* title;
    const char16_t* alt_name;  // empty text, never null, when there is none
    std::uint32_t rom_size;    // bytes
    std::uint32_t ram_size;    // bytes, 0 without save RAM
    std::uint32_t mmc_type;    // 1, 2 or 3
    std::uint32_t crc_key;
    std::uint32_t flags;
};

extern const SfcTitleRecord sfc_title_table[];
extern const std::size_t sfc_title_table_size;

// The first row holding key, searched from the start; null when none does.
const SfcTitleRecord* find_sfc_title(std::uint32_t key);
