// The N64 settings panel: RAM TYPE picks the table of save sizes.
#pragma once

#include "systems/common/panel_types.h"

extern const ComboRowShort n64_ram_types[3];
extern const ComboRowShort n64_rom_sizes[9];
extern const ComboRowShort n64_sram_sizes[5];
extern const ComboRowShort n64_eep_sizes[2];
extern const ComboRowShort n64_flash_ram_sizes[1];

// Pointed at the host's widgets before n64_fill_panel runs; GUI thread only.
extern PanelWidgets n64_widgets;

// GUI thread only. Getters give 0 where their combo box has no current row.
void n64_fill_panel();
int n64_get_rom_size();
int n64_get_ram_type();
int n64_get_ram_size();  // looked up in the size table of the current RAM TYPE
int n64_get_verify();
// Setters select the first row holding the value; no such row changes nothing.
void n64_set_rom_size(int value);
void n64_set_ram_type(int value);
void n64_set_ram_size(int value);  // searches the current RAM TYPE's sizes
void n64_ram_type_changed(int position);
