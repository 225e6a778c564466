// What the settings panels of every system share: the record through which a
// panel reaches the host's widgets, and the rows of the panels' choice tables.
#pragma once

#include <cstdint>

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
