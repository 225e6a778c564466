// The PC Engine settings panel: the mapping mode in combo 1 and a single save
// size; no RAM TYPE.
#pragma once

#include "systems/common/panel_types.h"

extern const ComboRowShort pce_modes[3];
extern const ComboRowShort pce_rom_sizes[8];
extern const ComboRowShort pce_ram_sizes[1];

// Pointed at the host's widgets before pce_fill_panel runs; GUI thread only.
extern PanelWidgets pce_widgets;

// GUI thread only. Getters give 0 where their combo box has no current row.
void pce_fill_panel();
int pce_get_rom_size();
int pce_get_mmc_type();
int pce_get_ram_size();
int pce_get_verify();
// Setters select the first row holding the value; no such row changes nothing.
void pce_set_rom_size(int value);
void pce_set_mmc_type(int value);
// The one save size leaves nothing to choose: ignores its argument.
void pce_set_ram_size(int value);
