// The Mega Drive settings panel: the mapping mode in combo 0, and a RAM TYPE
// that picks the table of save sizes ("UNKNOW" has none). The mode has no
// setter in the host's slots.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before md_fill_panel runs; GUI thread only.
extern PanelWidgets md_widgets;

// The functions the settings host installs: getters give 0 where their combo
// box has no current row; setters select the first row holding the value,
// and no such row changes nothing.
void md_fill_panel();
int md_get_rom_size();
int md_get_mmc_type();
int md_get_ram_type();
int md_get_ram_size();
int md_get_verify();
void md_set_rom_size(int value);
void md_set_ram_type(int value);
void md_set_ram_size(int value);
void md_ram_type_changed(int position);
