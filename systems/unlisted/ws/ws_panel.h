// The WonderSwan / WonderSwan Color settings panel: RAM TYPE picks the table
// of save sizes.
#pragma once

#include "systems/common/panel_types.h"

extern const ComboRowShort ws_ram_types[2];
extern const ComboRowShort ws_rom_sizes[10];
extern const ComboRowShort ws_sram_sizes[5];
extern const ComboRowShort ws_eep_sizes[3];

// Pointed at the host's widgets before ws_fill_panel runs; GUI thread only.
extern PanelWidgets ws_widgets;

// GUI thread only. Getters give 0 where their combo box has no current row.
void ws_fill_panel();
int ws_get_rom_size();
int ws_get_ram_type();
int ws_get_ram_size();  // looked up in the size table of the current RAM TYPE
int ws_get_verify();
// Setters select the first row holding the value; no such row changes nothing.
void ws_set_rom_size(int value);
void ws_set_ram_type(int value);
void ws_set_ram_size(int value);  // searches the current RAM TYPE's sizes
void ws_ram_type_changed(int position);
