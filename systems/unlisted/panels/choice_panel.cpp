#include "systems/unlisted/panels/choice_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QString>

namespace {

constexpr int kRamSizeCombo = 3;

// The size table of a RAM TYPE value, if it has one.
const ChoiceTable* size_table_of(const ChoicePanel& p, std::int32_t type) {
    for (const SizeTableOfType& t : p.sizes_by_type) {
        if (t.ram_type == type) return &t.sizes;
    }
    return nullptr;
}

// The size table of the RAM TYPE row current in combo 1.
const ChoiceTable* current_size_table(const ChoicePanel& p) {
    return size_table_of(p, choice_panel_value(p, kPanelRamTypeCombo));
}

}  // namespace

void fill_choice_panel(const ChoicePanel& p) {
    const PanelWidgets& w = *p.widgets;
    w.verify->setText(QStringLiteral("Verify the data after writing."));
    w.verify->show();
    w.verify->setChecked(false);
    for (int i = 0; i < 4; ++i) w.label[i]->setText(QString::fromUtf8(p.choices[i].caption));
    // Filling the empty RAM TYPE box makes its first row current; the host
    // forwards that change, which fills RAM SIZE a first time.
    for (int i = 0; i < 4; ++i) {
        const PanelChoice& c = p.choices[i];
        if (c.entry != nullptr) {
            w.combo[i]->addItem(QString::fromUtf8(c.entry));
        } else {
            add_choice_rows(w.combo[i], c.rows);
        }
    }
    if (p.sizes_by_type.count == 0) return;

    for (const ComboRowShort& row : p.choices[kPanelRamTypeCombo].rows) {
        if (row.value == kDefaultRamType) {
            w.combo[kPanelRamTypeCombo]->setCurrentIndex(row.index);
            // Refilled here too, so RAM SIZE does not hang on the host
            // forwarding the change; each refill empties it first.
            choice_panel_type_changed(p, row.index);
            return;
        }
    }
}

int choice_panel_value(const ChoicePanel& p, int combo) {
    return current_choice_value(p.widgets->combo[combo], p.choices[combo].rows);
}

void choice_panel_select(const ChoicePanel& p, int combo, int value) {
    select_choice_value(p.widgets->combo[combo], p.choices[combo].rows, value);
}

int choice_panel_ram_size(const ChoicePanel& p) {
    if (p.sizes_by_type.count == 0) return choice_panel_value(p, kRamSizeCombo);
    const ChoiceTable* table = current_size_table(p);
    if (table == nullptr) return 0;
    return current_choice_value(p.widgets->combo[kRamSizeCombo], *table);
}

void choice_panel_set_ram_size(const ChoicePanel& p, int value) {
    const ChoiceTable* table = current_size_table(p);
    if (table == nullptr) return;
    select_choice_value(p.widgets->combo[kRamSizeCombo], *table, value);
}

void choice_panel_type_changed(const ChoicePanel& p, int position) {
    QComboBox* sizes = p.widgets->combo[kRamSizeCombo];
    sizes->clear();
    const ChoiceTable& types = p.choices[kPanelRamTypeCombo].rows;
    if (position < 0 || position >= types.count) return;
    const ChoiceTable* table = size_table_of(p, types.rows[position].value);
    if (table == nullptr) return;
    add_choice_rows(sizes, *table);
    if (sizes->count() > 0) sizes->setCurrentIndex(0);
}
