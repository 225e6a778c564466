// Choice tables in the panels' combo boxes, for rows of either width
// (ComboRow, ComboRowShort). A table is an array of rows or a ChoiceRows;
// row i goes to position i of its combo box, so a combo box's current
// position indexes the table.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "systems/common/panel_types.h"

// A table by its first row and its number of rows.
template <class Row>
struct ChoiceRows {
    const Row* rows = nullptr;
    int count = 0;

    constexpr ChoiceRows() = default;
    template <std::size_t N>
    constexpr ChoiceRows(const Row (&r)[N]) : rows(r), count(static_cast<int>(N)) {}

    const Row* begin() const { return rows; }
    const Row* end() const { return rows + count; }
    std::size_t size() const { return static_cast<std::size_t>(count); }
};

// Adds the names of the table, row i at position i.
template <class Table>
void add_choice_rows(QComboBox* combo, const Table& table) {
    for (const auto& row : table) combo->addItem(QString::fromUtf8(row.name));
}

// The value of the row at the combo box's current position; 0 when there is
// no combo box or no row at that position.
template <class Table>
int current_choice_value(const QComboBox* combo, const Table& table) {
    if (combo == nullptr) return 0;
    const int pos = combo->currentIndex();
    if (pos < 0 || static_cast<std::size_t>(pos) >= std::size(table)) return 0;
    return std::begin(table)[pos].value;
}

// Makes current the first row whose value matches; no such row changes nothing.
template <class Table, class Match>
void select_first_choice(QComboBox* combo, const Table& table, Match matches) {
    if (combo == nullptr) return;
    for (const auto& row : table) {
        if (matches(row.value)) {
            combo->setCurrentIndex(row.index);
            return;
        }
    }
}

// Makes current the first row holding value; no such row changes nothing.
template <class Table>
void select_choice_value(QComboBox* combo, const Table& table, int value) {
    select_first_choice(combo, table, [value](std::int32_t v) { return v == value; });
}

// 1 when the panel's verify box is checked, else 0.
inline int verify_value(const PanelWidgets& w) { return w.verify != nullptr && w.verify->isChecked() ? 1 : 0; }
