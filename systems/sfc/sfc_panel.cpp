/*
 * Fills the SFC settings panel's four combo boxes from fixed row tables and keeps
 * sfc_current_mmc_type in step with the MMC TYPE combo, so a worker thread can read the mapping
 * type without touching a widget. The ROM and RAM getters read the value of their combo's current
 * row, and the setters pick a row by value. sfc_fill_panel must run after sfc_widgets points at
 * the host's widgets. A repeated fill replaces the tracker connection rather than adding a second
 * one.
 */
#include "systems/sfc/sfc_panel.h"

#include "systems/common/choice_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QString>

// Each value is an MmcType, one above the row's position: row 3 holds DERBY_STALLION_96, which is
// 4.
const ComboRow sfc_mmc_types[kSfcMmcTypeCount] = {
    {0, LOROM, "LOROM"},     {1, HIROM, "HIROM"}, {2, EXHIROM, "EXHIROM"}, {3, DERBY_STALLION_96, "Derby Stallion 96"},
    {4, SPC7110, "SPC7110"}, {5, SDD1, "SDD-1"},  {6, CX4, "CX4"},
};

// Sizes in bytes at 0x20000 per Mbit; 12 Mbit is 0x180000. The rows must stay ascending for
// sfc_set_rom_size's first-row-not-below search.
const ComboRow sfc_rom_sizes[kSfcRomSizeCount] = {
    {0, 1 * 0x20000, "1 Mbit"},    {1, 2 * 0x20000, "2 Mbit"},    {2, 4 * 0x20000, "4 Mbit"},
    {3, 6 * 0x20000, "6 Mbit"},    {4, 8 * 0x20000, "8 Mbit"},    {5, 10 * 0x20000, "10 Mbit"},
    {6, 12 * 0x20000, "12 Mbit"},  {7, 16 * 0x20000, "16 Mbit"},  {8, 20 * 0x20000, "20 Mbit"},
    {9, 24 * 0x20000, "24 Mbit"},  {10, 32 * 0x20000, "32 Mbit"}, {11, 40 * 0x20000, "40 Mbit"},
    {12, 48 * 0x20000, "48 Mbit"}, {13, 96 * 0x20000, "96 Mbit"},
};

// Sizes in bytes at 128 per Kbit: 64 Kbit is 8192, and the "1 Mbit" row is 131072.
const ComboRow sfc_ram_sizes[kSfcRamSizeCount] = {
    {0, 16 * 128, "16 Kbit"},   {1, 32 * 128, "32 Kbit"},   {2, 64 * 128, "64 Kbit"},  {3, 128 * 128, "128 Kbit"},
    {4, 256 * 128, "256 Kbit"}, {5, 512 * 128, "512 Kbit"}, {6, 1024 * 128, "1 Mbit"},
};

PanelWidgets sfc_widgets;
std::atomic<std::int32_t> sfc_current_mmc_type{0};

namespace {

constexpr int kSysCombo = 0;
constexpr int kMmcCombo = 1;
constexpr int kRomCombo = 2;
constexpr int kRamCombo = 3;

// The tracker's connection, so that a repeated fill replaces it instead of
// adding a second one. GUI thread only, like the fill.
QMetaObject::Connection tracker;

// A position of -1 (no current row) or one past the table leaves the stored type unchanged.
void track_mmc_position(int pos) {
    if (pos < 0 || pos >= kSfcMmcTypeCount) return;
    sfc_current_mmc_type.store(sfc_mmc_types[pos].value);
}

}  // namespace

void sfc_fill_panel() {
    PanelWidgets& w = sfc_widgets;
    w.verify->setText(QStringLiteral("Verify the data after writing."));
    w.verify->show();
    w.verify->setChecked(false);

    w.label[kSysCombo]->setText(QStringLiteral("SYS TYPE:"));
    w.label[kMmcCombo]->setText(QStringLiteral("MMC TYPE:"));
    w.label[kRomCombo]->setText(QStringLiteral("ROM SIZE:"));
    w.label[kRamCombo]->setText(QStringLiteral("RAM SIZE:"));

    w.combo[kSysCombo]->addItem(QStringLiteral("SFC/SNES"));
    add_choice_rows(w.combo[kMmcCombo], sfc_mmc_types);
    add_choice_rows(w.combo[kRomCombo], sfc_rom_sizes);
    add_choice_rows(w.combo[kRamCombo], sfc_ram_sizes);

    QComboBox* mmc = w.combo[kMmcCombo];
    // The first fill disconnects an empty connection, which does nothing.
    QObject::disconnect(tracker);
    tracker = QObject::connect(mmc, QOverload<int>::of(&QComboBox::currentIndexChanged), mmc, &track_mmc_position);
    // Adding rows to the empty combo made row 0 current before the connection existed, so the type
    // is stored here directly.
    track_mmc_position(mmc->currentIndex());
}

int sfc_get_rom_size() { return current_choice_value(sfc_widgets.combo[kRomCombo], sfc_rom_sizes); }
int sfc_get_mmc_type() { return sfc_current_mmc_type.load(); }
int sfc_get_ram_size() { return current_choice_value(sfc_widgets.combo[kRamCombo], sfc_ram_sizes); }

int sfc_get_verify() { return verify_value(sfc_widgets); }

// The first row of at least size: a size between two rows takes the larger.
void sfc_set_rom_size(int size) {
    // Any size above 96 Mbit matches no row and leaves the current row as it is.
    select_first_choice(sfc_widgets.combo[kRomCombo], sfc_rom_sizes, [size](std::int32_t v) { return v >= size; });
}

void sfc_set_mmc_type(int type) { select_choice_value(sfc_widgets.combo[kMmcCombo], sfc_mmc_types, type); }

void sfc_set_ram_size(int size) { select_choice_value(sfc_widgets.combo[kRamCombo], sfc_ram_sizes, size); }
