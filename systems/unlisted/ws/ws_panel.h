// The WonderSwan / WonderSwan Color settings panel: RAM TYPE picks the table
// of save sizes.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before ws_fill_panel runs; GUI thread only.
extern PanelWidgets ws_widgets;

// The functions the settings host installs: getters give 0 where their combo
// box has no current row; setters select the first row holding the value,
// and no such row changes nothing.
void ws_fill_panel();
int ws_get_rom_size();
int ws_get_ram_type();
int ws_get_ram_size();
int ws_get_verify();
void ws_set_rom_size(int value);
void ws_set_ram_type(int value);
void ws_set_ram_size(int value);
void ws_ram_type_changed(int position);
