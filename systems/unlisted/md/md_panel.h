// The Mega Drive settings panel: the mapping mode in combo 0, and a RAM TYPE
// that picks the table of save sizes ("UNKNOW" has none).
#pragma once

#include "systems/common/panel_types.h"

extern const ComboRowShort md_modes[3];
extern const ComboRowShort md_ram_types[4];
extern const ComboRowShort md_rom_sizes[16];
extern const ComboRowShort md_sram_sizes[2];
extern const ComboRowShort md_eep_sizes[1];
extern const ComboRowShort md_fram_sizes[1];

// Pointed at the host's widgets before md_fill_panel runs; GUI thread only.
extern PanelWidgets md_widgets;

// GUI thread only. Getters give 0 where their combo box has no current row.
void md_fill_panel();
int md_get_rom_size();
int md_get_mmc_type();
int md_get_ram_type();
int md_get_ram_size();  // looked up in the size table of the current RAM TYPE
int md_get_verify();
// Setters select the first row holding the value; no such row changes nothing.
// The mode has no setter.
void md_set_rom_size(int value);
void md_set_ram_type(int value);
void md_set_ram_size(int value);  // searches the current RAM TYPE's sizes
void md_ram_type_changed(int position);
