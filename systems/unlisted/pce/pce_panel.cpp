/*
 * Describes the PC Engine panel as one constant ChoicePanel and forwards each installed getter and
 * setter to the shared choice-panel functions.
 */
#include "systems/unlisted/pce/pce_panel.h"

const ComboRowShort pce_modes[3] = {
    {0, 1, "NORMAL"},
    {1, 2, "Street Fighter"},
    {2, 3, "TenNoKoeBank"},
};

// The sizes are byte counts: 1 Mbit is 0x20000 = 131,072 bytes, and 256 Kbit is 256 * 128 =
// 32,768.
const ComboRowShort pce_rom_sizes[8] = {
    {0, 256 * 128, "256 Kbit"}, {1, 1 * 0x20000, "1 Mbit"}, {2, 2 * 0x20000, "2 Mbit"}, {3, 3 * 0x20000, "3 Mbit"},
    {4, 4 * 0x20000, "4 Mbit"}, {5, 6 * 0x20000, "6 Mbit"}, {6, 8 * 0x20000, "8 Mbit"}, {7, 20 * 0x20000, "20 Mbit"},
};

const ComboRowShort pce_ram_sizes[1] = {
    {0, 64 * 128, "64 Kbit"},
};

PanelWidgets pce_widgets;

namespace {

constexpr int kPceModeCombo = 1;  // the MMC TYPE

// With sizes_by_type empty, the fill stops after adding rows. MMC TYPE therefore stays on its
// first row, NORMAL, and RAM SIZE is read straight from pce_ram_sizes.
const ChoicePanel pce_panel = {
    &pce_widgets,
    {
        {"SYS TYPE:", "PCE", {}},
        {"MMC TYPE:", nullptr, pce_modes},
        {"ROM SIZE:", nullptr, pce_rom_sizes},
        {"RAM SIZE:", nullptr, pce_ram_sizes},
    },
    {},
};

}  // namespace

void pce_fill_panel() { fill_choice_panel(pce_panel); }
int pce_get_rom_size() { return choice_panel_value(pce_panel, kPanelRomCombo); }
int pce_get_mmc_type() { return choice_panel_value(pce_panel, kPceModeCombo); }
int pce_get_ram_size() { return choice_panel_ram_size(pce_panel); }
int pce_get_verify() { return verify_value(pce_widgets); }
void pce_set_rom_size(int value) { choice_panel_select(pce_panel, kPanelRomCombo, value); }
void pce_set_mmc_type(int value) { choice_panel_select(pce_panel, kPceModeCombo, value); }
void pce_set_ram_size(int /*value*/) {}
