// The N64 settings panel: RAM TYPE picks the table of save sizes.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before n64_fill_panel runs; GUI thread only.
extern PanelWidgets n64_widgets;

// The functions the settings host installs: getters give 0 where their combo
// box has no current row; setters select the first row holding the value,
// and no such row changes nothing.
void n64_fill_panel();
int n64_get_rom_size();
int n64_get_ram_type();
int n64_get_ram_size();
int n64_get_verify();
void n64_set_rom_size(int value);
void n64_set_ram_type(int value);
void n64_set_ram_size(int value);
void n64_ram_type_changed(int position);
