// The NES settings panel: the mapper script (listed from the mapper folder
// beside the program at every fill), RAM, PRG and CHR sizes, the verify box
// and the phi2-synchronisation box. Only get_verify goes into a Settings
// slot; the NES launchers call the other getters directly. GUI thread only.
#pragma once

#include <QString>

#include <cstdint>

#include "systems/common/panel_types.h"

// The NES record; Settings::set_system fills it, option included. GUI thread
// only.
extern PanelWidgets nes_widgets;

extern const ComboRow nes_ram_sizes[4];
extern const ComboRow nes_prg_sizes[8];
extern const ComboRow nes_chr_sizes[9];

// The scripts as combo 0 lists them, rebuilt by every fill: row i holds the
// mapper number and the shown name (UTF-8) of position i. Written by the fill,
// read by the getters: GUI thread only (the launcher copies the script name).
extern ComboRow* mapper_scripts;
extern std::int32_t mapper_script_count;

// The folder the NES jobs take their scripts from: the program's folder and
// "/mapper/".
QString nes_mapper_folder();

// Shorter names first; equal lengths by their UTF-16 units, case counting,
// so 9.nut comes before 10.nut.
bool script_name_less(const QString& a, const QString& b);

// The first 14 units of a script's file name, as the list shows it.
QString script_shown_name(const QString& file_name);
// The decimal number the shown name begins with, read as _wtoi reads it;
// 0 when it does not begin with one.
int script_mapper_number(const QString& shown_name);

void nes_fill_panel();
int nes_get_verify();
int nes_get_sync_phi2();
// The shown name of the current script; an empty text when the list is
// empty. Valid until the next fill.
const char* nes_get_script();
int nes_get_mapper();
int nes_get_ram_size();
int nes_get_prg_size();
int nes_get_chr_size();
