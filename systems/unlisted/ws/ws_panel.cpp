/*
 * Describes the WonderSwan panel through system_ram_type_panel and forwards the host's calls to
 * the shared choice-panel functions. RAM SIZE is always looked up in the table of the current RAM
 * TYPE.
 */
#include "systems/unlisted/ws/ws_panel.h"

const ComboRowShort ws_ram_types[2] = {
    {0, 1, "SRAM"},
    {1, 2, "EEP"},
};

const ComboRowShort ws_rom_sizes[10] = {
    {0, 1 * 0x20000, "1 Mbit"},     {1, 2 * 0x20000, "2 Mbit"},   {2, 4 * 0x20000, "4 Mbit"},
    {3, 8 * 0x20000, "8 Mbit"},     {4, 16 * 0x20000, "16 Mbit"}, {5, 24 * 0x20000, "24 Mbit"},
    {6, 32 * 0x20000, "32 Mbit"},   {7, 48 * 0x20000, "48 Mbit"}, {8, 64 * 0x20000, "64 Mbit"},
    {9, 128 * 0x20000, "128 Mbit"},
};

const ComboRowShort ws_sram_sizes[5] = {
    {0, 64 * 128, "64 Kbit"},     {1, 256 * 128, "256 Kbit"},   {2, 1024 * 128, "1024 Kbit"},
    {3, 2048 * 128, "2048 Kbit"}, {4, 4096 * 128, "4096 Kbit"},
};

// The two larger EEPROM rows hold twice what their names say.
const ComboRowShort ws_eep_sizes[3] = {
    {0, 1 * 128, "1 Kbit"},
    {1, 2048, "8 Kbit"},
    {2, 4096, "16 Kbit"},
};

PanelWidgets ws_widgets;

namespace {

// The keys are the RAM TYPE values of ws_ram_types. SRAM (1, also kDefaultRamType) therefore
// starts the panel on ws_sram_sizes with 64 Kbit = 8,192 bytes current. A type missing here would
// leave RAM SIZE empty.
const SizeTableOfType ws_size_tables[] = {
    {1, ws_sram_sizes},
    {2, ws_eep_sizes},
};

const ChoicePanel ws_panel = system_ram_type_panel(&ws_widgets, "WS/WSC", ws_ram_types, ws_rom_sizes, ws_size_tables);

}  // namespace

void ws_fill_panel() { fill_choice_panel(ws_panel); }
int ws_get_rom_size() { return choice_panel_value(ws_panel, kPanelRomCombo); }
int ws_get_ram_type() { return choice_panel_value(ws_panel, kPanelRamTypeCombo); }
int ws_get_ram_size() { return choice_panel_ram_size(ws_panel); }
int ws_get_verify() { return verify_value(ws_widgets); }
void ws_set_rom_size(int value) { choice_panel_select(ws_panel, kPanelRomCombo, value); }
void ws_set_ram_type(int value) { choice_panel_select(ws_panel, kPanelRamTypeCombo, value); }
// Set the type first: with EEP current, asking for 8,192 finds no row and changes nothing.
void ws_set_ram_size(int value) { choice_panel_set_ram_size(ws_panel, value); }
void ws_ram_type_changed(int position) { choice_panel_type_changed(ws_panel, position); }
