#include "systems/unlisted/pce/pce_panel.h"

#include <QComboBox>
#include <QString>

#include "systems/unlisted/panels/choice_panel.h"

const ComboRowShort pce_modes[3] = {
    {0, 1, "NORMAL"},
    {1, 2, "Street Fighter"},
    {2, 3, "TenNoKoeBank"},
};

const ComboRowShort pce_rom_sizes[8] = {
    {0, 256 * 128, "256 Kbit"}, {1, 1 * 0x20000, "1 Mbit"}, {2, 2 * 0x20000, "2 Mbit"},
    {3, 3 * 0x20000, "3 Mbit"}, {4, 4 * 0x20000, "4 Mbit"}, {5, 6 * 0x20000, "6 Mbit"},
    {6, 8 * 0x20000, "8 Mbit"}, {7, 20 * 0x20000, "20 Mbit"},
};

const ComboRowShort pce_ram_sizes[1] = {
    {0, 64 * 128, "64 Kbit"},
};

PanelWidgets pce_widgets;

namespace {

constexpr int kSysCombo = 0;
constexpr int kModeCombo = 1;
constexpr int kRomCombo = 2;
constexpr int kRamSizeCombo = 3;

constexpr const char* kCaptions[4] = {"SYS TYPE:", "MMC TYPE:", "ROM SIZE:", "RAM SIZE:"};

}  // namespace

void pce_fill_panel() {
    const PanelWidgets& w = pce_widgets;
    prepare_panel(w, kCaptions);
    w.combo[kSysCombo]->addItem(QStringLiteral("PCE"));
    add_choice_rows(w.combo[kModeCombo], pce_modes);
    add_choice_rows(w.combo[kRomCombo], pce_rom_sizes);
    add_choice_rows(w.combo[kRamSizeCombo], pce_ram_sizes);
}

int pce_get_rom_size() { return current_choice_value(pce_widgets.combo[kRomCombo], pce_rom_sizes); }
int pce_get_mmc_type() { return current_choice_value(pce_widgets.combo[kModeCombo], pce_modes); }
int pce_get_ram_size() { return current_choice_value(pce_widgets.combo[kRamSizeCombo], pce_ram_sizes); }
int pce_get_verify() { return verify_value(pce_widgets); }
void pce_set_rom_size(int value) { select_choice_value(pce_widgets.combo[kRomCombo], pce_rom_sizes, value); }
void pce_set_mmc_type(int value) { select_choice_value(pce_widgets.combo[kModeCombo], pce_modes, value); }
void pce_set_ram_size(int) {}
