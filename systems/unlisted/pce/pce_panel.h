// The PC Engine settings panel: the mapping mode in combo 1 and a single save
// size; no RAM TYPE, so set_ram_size ignores its argument.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before pce_fill_panel runs; GUI thread only.
extern PanelWidgets pce_widgets;

// The functions the settings host installs: getters give 0 where their combo
// box has no current row; setters select the first row holding the value,
// and no such row changes nothing.
void pce_fill_panel();
int pce_get_rom_size();
int pce_get_mmc_type();
int pce_get_ram_size();
int pce_get_verify();
void pce_set_rom_size(int value);
void pce_set_mmc_type(int value);
void pce_set_ram_size(int value);
