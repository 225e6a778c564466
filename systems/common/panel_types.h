// What the settings panels of every system share: the record through which a
// panel reaches the host's widgets, the rows of the panels' choice tables,
// and the binding through which a panel installs its functions in the host.
#pragma once

#include <cstdint>

#include "systems/common/system_row.h"

class QCheckBox;
class QComboBox;
class QLabel;

// Filled by Settings::set_system each time its kind is selected; does not own
// the widgets. Combo i stands beside label i. option is used by the NES panel
// only and stays null in the other records.
struct PanelWidgets {
    QLabel* label[4] = {};
    QComboBox* combo[4] = {};
    QCheckBox* verify = nullptr;
    QCheckBox* option = nullptr;
};

// One row of a choice table: row i goes to position i of its combo box, so a
// combo box's current position indexes the table.
struct ComboRow {
    std::int32_t index;
    std::int32_t value;
    char name[32];
};

struct ComboRowShort {
    std::int32_t index;
    std::int32_t value;
    char name[16];
};

using PanelGetter = int (*)();
using PanelSetter = void (*)(int value);

// What one system kind installs when it is selected; a null function leaves
// its slot empty. A row starts empty and sets its fields by name
// (systems/panel_table.cpp), so each function stands in the slot it names.
struct PanelBinding {
    SystemKind kind;
    PanelWidgets* widgets;  // the kind's record, filled before fill runs
    bool lends_option;      // hands check 1 to the record's option and leaves it as it is
    bool connect_cb3;       // forward combo 1's index changes to type_changed
    void (*fill)();
    PanelGetter get_rom_size;
    PanelGetter get_mmc_type;
    PanelGetter get_ram_type;
    PanelGetter get_ram_size;
    PanelGetter get_verify;
    PanelSetter set_rom_size;
    PanelSetter set_mode;
    PanelSetter set_type;
    PanelSetter set_ram_size;
    PanelSetter type_changed;
};
