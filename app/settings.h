// The settings group box: four captions, four combo boxes and two check
// boxes, lent to the panel of the selected system, which installs its
// functions in the ten slots.
#pragma once

#include <QGroupBox>

#include "systems/common/panel_types.h"
#include "app/system_table.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

using PanelGetter = int (*)();
using PanelSetter = void (*)(int value);

// What one system kind installs when it is selected; a null function leaves
// its slot empty. A row starts empty and sets its fields by name (panels.cpp),
// so each function stands in the slot it names.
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

// One row per kind that has a panel; a kind missing here gets the empty panel.
extern const PanelBinding panel_bindings[];
extern const std::size_t panel_bindings_size;

class Settings : public QGroupBox {
    Q_OBJECT

public:
    explicit Settings(QWidget* parent = nullptr);

    // Empties and relabels the widgets, installs the kind's functions and
    // lets its panel fill itself. GUI thread.
    void set_system(SystemKind kind);

    QComboBox* combo[4];
    QCheckBox* check[2];
    QLabel* label[4];

    QVBoxLayout* column[4];
    QHBoxLayout* columns_row;
    QHBoxLayout* checks_row;
    QVBoxLayout* box_layout;

    PanelGetter get_rom_size = nullptr;
    PanelGetter get_mmc_type = nullptr;
    PanelGetter get_ram_type = nullptr;
    PanelGetter get_ram_size = nullptr;
    PanelGetter get_verify = nullptr;
    PanelSetter set_rom_size = nullptr;
    PanelSetter set_mode = nullptr;
    PanelSetter set_type = nullptr;
    PanelSetter set_ram_size = nullptr;
    PanelSetter type_changed = nullptr;

public slots:
    void set_cb3(int index);

private:
    void clear_slots();
    void install(const PanelBinding& binding);
};
