// The settings group box: four captions, four combo boxes and two check
// boxes, lent to the panel of the selected system, which installs its
// functions in the ten slots.
#pragma once

#include <QGroupBox>

#include "systems/common/panel_types.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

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
