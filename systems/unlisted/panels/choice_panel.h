// The design that the N64, WS/WSC, MD and PCE settings panels share: constant
// choice tables put into the host's combo boxes row by row, getters that read
// the row at a combo box's current position, setters that select the first
// row holding a value, and (for the panels with a RAM TYPE choice) a RAM SIZE
// box refilled from the size table of the current RAM TYPE.
#pragma once

#include <cstdint>

#include "systems/common/choice_rows.h"
#include "systems/common/panel_types.h"

using ChoiceTable = ChoiceRows<ComboRowShort>;

// The RAM SIZE table that a RAM TYPE value picks.
struct SizeTableOfType {
    std::int32_t ram_type;
    ChoiceTable sizes;
};

// 1 when the verify box is checked, else 0.
int verify_value(const PanelWidgets& w);

// Gives the verify box its text, shows and unchecks it, and captions the
// four combo boxes.
void prepare_panel(const PanelWidgets& w, const char* const (&captions)[4]);

// A panel whose combo 1 is the RAM TYPE and whose combo 3, RAM SIZE, holds
// the size table of the current RAM TYPE. Combo 0 holds either one fixed
// entry (sys_entry) or a table of its own (first, when sys_entry is null).
struct RamTypePanel {
    PanelWidgets* widgets;
    const char* captions[4];
    const char* sys_entry;
    ChoiceTable first;
    ChoiceTable ram_types;
    ChoiceTable rom_sizes;
    const SizeTableOfType* size_tables;
    int size_table_count;
};

// The RAM TYPE value that the fill makes current (SRAM in every table).
constexpr std::int32_t kDefaultRamType = 1;

void fill_ram_type_panel(const RamTypePanel& p);
// Refills RAM SIZE with the size table of the RAM TYPE row at position; a
// position outside the table, or a type without a size table, leaves it empty.
void ram_type_panel_type_changed(const RamTypePanel& p, int position);
// RAM SIZE looked up in the size table of the current RAM TYPE.
int ram_type_panel_ram_size(const RamTypePanel& p);
void ram_type_panel_set_ram_size(const RamTypePanel& p, int value);
