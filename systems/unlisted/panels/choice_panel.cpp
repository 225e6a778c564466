#include "systems/unlisted/panels/choice_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QString>

namespace {

constexpr int kRamSizeCombo = 3;

// The size table of the RAM TYPE row current in combo 1, if it has one.
const ChoiceTable* current_size_table(const ChoicePanel& p) {
    const int type = choice_panel_value(p, kPanelRamTypeCombo);
    for (const SizeTableOfType& t : p.sizes_by_type) {
        if (t.ram_type == type) return &t.sizes;
    }
    return nullptr;
}

}  // namespace

int verify_value(const PanelWidgets& w) { return w.verify != nullptr && w.verify->isChecked() ? 1 : 0; }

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
    if (combo == kNoCombo) return 0;
    return current_choice_value(p.widgets->combo[combo], p.choices[combo].rows);
}

void choice_panel_select(const ChoicePanel& p, int combo, int value) {
    if (combo == kNoCombo) return;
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
    const std::int32_t type = types.rows[position].value;
    for (const SizeTableOfType& t : p.sizes_by_type) {
        if (t.ram_type == type) {
            add_choice_rows(sizes, t.sizes);
            if (sizes->count() > 0) sizes->setCurrentIndex(0);
            return;
        }
    }
}
