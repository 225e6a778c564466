// The design that the N64, WS/WSC, MD and PCE settings panels share. A panel
// is a constant description: what each of the four combo boxes shows (one
// fixed entry or a choice table) and, for the panels with a RAM TYPE choice
// in combo 1, the RAM SIZE table of each RAM TYPE, refilled into combo 3
// whenever the RAM TYPE changes. Each panel's own functions, which the
// settings host installs in its slots, work through the functions below.
// GUI thread only.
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

// One combo box and its label: the box holds entry alone when it is set,
// else the rows of its table.
struct PanelChoice {
    const char* caption;
    const char* entry;
    ChoiceTable rows;
};

struct ChoicePanel {
    PanelWidgets* widgets;
    PanelChoice choices[4];  // combo i shows choices[i]
    // Not empty: combo 1 is the RAM TYPE and combo 3 holds the sizes of its
    // current row. Empty: combo 3 holds its own table, a single save size.
    ChoiceRows<SizeTableOfType> sizes_by_type;
};

// The layout of the N64 and WS/WSC panels: the system's name alone in
// combo 0, then RAM TYPE, ROM SIZE, and the RAM SIZE of the current type.
constexpr ChoicePanel system_ram_type_panel(PanelWidgets* widgets, const char* system, ChoiceTable ram_types,
                                            ChoiceTable rom_sizes, ChoiceRows<SizeTableOfType> sizes_by_type) {
    return {widgets,
            {
                {"SYS TYPE:", system, {}},
                {"RAM TYPE:", nullptr, ram_types},
                {"ROM SIZE:", nullptr, rom_sizes},
                {"RAM SIZE:", nullptr, {}},
            },
            sizes_by_type};
}

// The RAM TYPE value that the fill makes current (SRAM in every table).
constexpr std::int32_t kDefaultRamType = 1;

void fill_choice_panel(const ChoicePanel& p);
// The value of the current row of combo, 0 without one.
int choice_panel_value(const ChoicePanel& p, int combo);
// Makes current the first row of combo holding value; no such row changes nothing.
void choice_panel_select(const ChoicePanel& p, int combo, int value);
// RAM SIZE: looked up in the size table of the current RAM TYPE, or in
// combo 3's own table.
int choice_panel_ram_size(const ChoicePanel& p);
// Makes current the first row holding value in the current RAM TYPE's sizes;
// without a size table it changes nothing.
void choice_panel_set_ram_size(const ChoicePanel& p, int value);
// Refills RAM SIZE with the size table of the RAM TYPE row at position; a
// position outside the table, or a type without a size table, leaves it empty.
void choice_panel_type_changed(const ChoicePanel& p, int position);

constexpr int kPanelRamTypeCombo = 1;
constexpr int kPanelRomCombo = 2;
