#include "systems/unlisted/panels/choice_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QString>

namespace {

constexpr int kFirstCombo = 0;
constexpr int kRamTypeCombo = 1;
constexpr int kRomCombo = 2;
constexpr int kRamSizeCombo = 3;

// The size table of the RAM TYPE row current in combo 1, if it has one.
const ChoiceTable* current_size_table(const RamTypePanel& p) {
    const int type = current_choice_value(p.widgets->combo[kRamTypeCombo], p.ram_types);
    for (int i = 0; i < p.size_table_count; ++i) {
        if (p.size_tables[i].ram_type == type) return &p.size_tables[i].sizes;
    }
    return nullptr;
}

}  // namespace

int verify_value(const PanelWidgets& w) { return w.verify != nullptr && w.verify->isChecked() ? 1 : 0; }

void prepare_panel(const PanelWidgets& w, const char* const (&captions)[4]) {
    w.verify->setText(QStringLiteral("Verify the data after writing."));
    w.verify->show();
    w.verify->setChecked(false);
    for (int i = 0; i < 4; ++i) w.label[i]->setText(QString::fromUtf8(captions[i]));
}

void fill_ram_type_panel(const RamTypePanel& p) {
    const PanelWidgets& w = *p.widgets;
    prepare_panel(w, p.captions);
    if (p.sys_entry != nullptr) {
        w.combo[kFirstCombo]->addItem(QString::fromUtf8(p.sys_entry));
    } else {
        add_choice_rows(w.combo[kFirstCombo], p.first);
    }
    // Filling the empty RAM TYPE box makes its first row current; the host
    // forwards that change, which fills RAM SIZE a first time.
    add_choice_rows(w.combo[kRamTypeCombo], p.ram_types);
    add_choice_rows(w.combo[kRomCombo], p.rom_sizes);

    for (int i = 0; i < p.ram_types.count; ++i) {
        const ComboRowShort& row = p.ram_types.rows[i];
        if (row.value == kDefaultRamType) {
            w.combo[kRamTypeCombo]->setCurrentIndex(row.index);
            // Refilled here too, so RAM SIZE does not hang on the host
            // forwarding the change; each refill empties it first.
            ram_type_panel_type_changed(p, row.index);
            return;
        }
    }
}

void ram_type_panel_type_changed(const RamTypePanel& p, int position) {
    QComboBox* sizes = p.widgets->combo[kRamSizeCombo];
    sizes->clear();
    if (position < 0 || position >= p.ram_types.count) return;
    const std::int32_t type = p.ram_types.rows[position].value;
    for (int i = 0; i < p.size_table_count; ++i) {
        if (p.size_tables[i].ram_type == type) {
            add_choice_rows(sizes, p.size_tables[i].sizes);
            if (sizes->count() > 0) sizes->setCurrentIndex(0);
            return;
        }
    }
}

int ram_type_panel_ram_size(const RamTypePanel& p) {
    const ChoiceTable* table = current_size_table(p);
    if (table == nullptr) return 0;
    return current_choice_value(p.widgets->combo[kRamSizeCombo], *table);
}

void ram_type_panel_set_ram_size(const RamTypePanel& p, int value) {
    const ChoiceTable* table = current_size_table(p);
    if (table == nullptr) return;
    select_choice_value(p.widgets->combo[kRamSizeCombo], *table, value);
}
