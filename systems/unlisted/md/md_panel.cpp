/*
 * Describes the Mega Drive panel as data and hands all work to the shared choice-panel code.
 * md_panel lists the four combos, each with its label and row table. RAM SIZE has no table of its
 * own: md_size_tables ties each RAM TYPE value to its size table. md_ram_type_changed passes a new
 * RAM TYPE position to the shared code, and the RAM SIZE getter and setter go through the same
 * shared code.
 */
#include "systems/unlisted/md/md_panel.h"

const ComboRowShort md_modes[3] = {
    {0, 1, "NORMAL"},
    {1, 2, "SSF2"},
    {2, 3, "HOME MULTI V1"},
};

// "UNKNOW" has no size table: RAM SIZE stays empty while it is current.
const ComboRowShort md_ram_types[4] = {
    {0, 1, "SRAM"},
    {1, 2, "EEP"},
    {2, 3, "FRAM"},
    {3, 4, "UNKNOW"},
};

// Sizes in bytes at 0x20000 per Mbit; 5 Mbit is 0xA0000.
const ComboRowShort md_rom_sizes[16] = {
    {0, 1 * 0x20000, "1 Mbit"},      {1, 2 * 0x20000, "2 Mbit"},    {2, 4 * 0x20000, "4 Mbit"},
    {3, 5 * 0x20000, "5 Mbit"},      {4, 6 * 0x20000, "6 Mbit"},    {5, 8 * 0x20000, "8 Mbit"},
    {6, 10 * 0x20000, "10 Mbit"},    {7, 12 * 0x20000, "12 Mbit"},  {8, 16 * 0x20000, "16 Mbit"},
    {9, 20 * 0x20000, "20 Mbit"},    {10, 24 * 0x20000, "24 Mbit"}, {11, 26 * 0x20000, "26 Mbit"},
    {12, 32 * 0x20000, "32 Mbit"},   {13, 40 * 0x20000, "40 Mbit"}, {14, 64 * 0x20000, "64 Mbit"},
    {15, 128 * 0x20000, "128 Mbit"},
};

// The SRAM and EEP rows hold more bytes than their names say.
const ComboRowShort md_sram_sizes[2] = {
    {0, 16384, "64 Kbit"},
    {1, 65536, "256 Kbit"},
};

const ComboRowShort md_eep_sizes[1] = {
    {0, 512, "1 Kbit"},
};

// At 128 bytes per Kbit, 8 Kbit is 1024 bytes.
const ComboRowShort md_fram_sizes[1] = {
    {0, 8 * 128, "8 Kbit"},
};

PanelWidgets md_widgets;

namespace {

// Keyed by RAM TYPE value: 1 to 3 have tables, and 4 ("UNKNOW") has none.
const SizeTableOfType md_size_tables[] = {
    {1, md_sram_sizes},
    {2, md_eep_sizes},
    {3, md_fram_sizes},
};

// Position of the mode combo in md_panel's list.
constexpr int kMdModeCombo = 0;  // the MMC TYPE

// The rows follow the combo positions, mode first, and RAM SIZE starts with no rows.
const ChoicePanel md_panel = {
    &md_widgets,
    {
        {"MMC TYPE:", nullptr, md_modes},
        {"RAM TYPE:", nullptr, md_ram_types},
        {"ROM SIZE:", nullptr, md_rom_sizes},
        {"RAM SIZE:", nullptr, {}},
    },
    md_size_tables,
};

}  // namespace

void md_fill_panel() { fill_choice_panel(md_panel); }
int md_get_rom_size() { return choice_panel_value(md_panel, kPanelRomCombo); }
// The mode value, 1 to 3, or 0 without a current row.
int md_get_mmc_type() { return choice_panel_value(md_panel, kMdModeCombo); }
int md_get_ram_type() { return choice_panel_value(md_panel, kPanelRamTypeCombo); }
int md_get_ram_size() { return choice_panel_ram_size(md_panel); }
int md_get_verify() { return verify_value(md_widgets); }
void md_set_rom_size(int value) { choice_panel_select(md_panel, kPanelRomCombo, value); }
void md_set_ram_type(int value) { choice_panel_select(md_panel, kPanelRamTypeCombo, value); }
void md_set_ram_size(int value) { choice_panel_set_ram_size(md_panel, value); }
void md_ram_type_changed(int position) { choice_panel_type_changed(md_panel, position); }
