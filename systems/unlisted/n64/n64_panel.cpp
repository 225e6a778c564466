/*
 * Describes the N64 panel as data: system_ram_type_panel builds its combos from the RAM type, ROM
 * size and per-type size tables, and the shared choice-panel code fills, reads and selects from
 * it. RAM SIZE takes its rows from the size table that n64_size_tables ties to the current RAM
 * TYPE value.
 */
#include "systems/unlisted/n64/n64_panel.h"

const ComboRowShort n64_ram_types[3] = {
    {0, 1, "SRAM"},
    {1, 2, "EEP"},
    {2, 3, "FLASH RAM"},
};

// Sizes in bytes at 0x20000 per Mbit; the rows jump from 2 Mbit to 32 Mbit.
const ComboRowShort n64_rom_sizes[9] = {
    {0, 2 * 0x20000, "2 Mbit"},     {1, 32 * 0x20000, "32 Mbit"},   {2, 64 * 0x20000, "64 Mbit"},
    {3, 96 * 0x20000, "96 Mbit"},   {4, 128 * 0x20000, "128 Mbit"}, {5, 160 * 0x20000, "160 Mbit"},
    {6, 256 * 0x20000, "256 Mbit"}, {7, 320 * 0x20000, "320 Mbit"}, {8, 512 * 0x20000, "512 Mbit"},
};

// 256 Kbit at 128 bytes per Kbit is 32768 bytes.
const ComboRowShort n64_sram_sizes[5] = {
    {0, 256 * 128, "256 Kbit"}, {1, 512 * 128, "512 Kbit"}, {2, 1 * 0x20000, "1 Mbit"},
    {3, 2 * 0x20000, "2 Mbit"}, {4, 4 * 0x20000, "4 Mbit"},
};

// 4 Kbit is 512 bytes and 16 Kbit is 2048.
const ComboRowShort n64_eep_sizes[2] = {
    {0, 4 * 128, "4 Kbit"},
    {1, 16 * 128, "16 Kbit"},
};

const ComboRowShort n64_flash_ram_sizes[1] = {
    {0, 1 * 0x20000, "1 Mbit"},
};

PanelWidgets n64_widgets;

namespace {

// Keyed by n64_ram_types values, so each of the three types has a size table.
const SizeTableOfType n64_size_tables[] = {
    {1, n64_sram_sizes},
    {2, n64_eep_sizes},
    {3, n64_flash_ram_sizes},
};

const ChoicePanel n64_panel = system_ram_type_panel(&n64_widgets, "N64", n64_ram_types, n64_rom_sizes, n64_size_tables);

}  // namespace

void n64_fill_panel() { fill_choice_panel(n64_panel); }
int n64_get_rom_size() { return choice_panel_value(n64_panel, kPanelRomCombo); }
int n64_get_ram_type() { return choice_panel_value(n64_panel, kPanelRamTypeCombo); }
int n64_get_ram_size() { return choice_panel_ram_size(n64_panel); }
int n64_get_verify() { return verify_value(n64_widgets); }
void n64_set_rom_size(int value) { choice_panel_select(n64_panel, kPanelRomCombo, value); }
void n64_set_ram_type(int value) { choice_panel_select(n64_panel, kPanelRamTypeCombo, value); }
void n64_set_ram_size(int value) { choice_panel_set_ram_size(n64_panel, value); }
// Hands a RAM TYPE position change, with n64_size_tables, to the shared code.
void n64_ram_type_changed(int position) { choice_panel_type_changed(n64_panel, position); }
