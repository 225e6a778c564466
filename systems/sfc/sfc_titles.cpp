#include "systems/sfc/sfc_titles.h"

// Keys repeat in the data, so the row nearest the start wins; no index is
// built because Info searches once per click.
const SfcTitleRecord* find_sfc_title(std::uint32_t key) {
    for (std::size_t i = 0; i < sfc_title_table_size; ++i) {
        if (sfc_title_table[i].crc_key == key) return &sfc_title_table[i];
    }
    return nullptr;
}
