// The SFC settings panel: its choice tables, the widgets record that the
// settings host fills, and the functions the host installs in its slots.
#pragma once

#include <atomic>
#include <cstdint>

#include "systems/common/panel_types.h"

// SFC mapping types, as the "MMC TYPE:" choice and the title table code them.
enum MmcType : std::int32_t {
    LOROM = 1,
    HIROM = 2,
    EXHIROM = 3,
    DERBY_STALLION_96 = 4,
    SPC7110 = 5,
    SDD1 = 6,
    CX4 = 7,
};

constexpr int kSfcMmcTypeCount = 7;
constexpr int kSfcRomSizeCount = 14;
constexpr int kSfcRamSizeCount = 7;

extern const ComboRow sfc_mmc_types[kSfcMmcTypeCount];
extern const ComboRow sfc_rom_sizes[kSfcRomSizeCount];
extern const ComboRow sfc_ram_sizes[kSfcRamSizeCount];

// Pointed at the host's widgets before sfc_fill_panel runs; GUI thread only.
extern PanelWidgets sfc_widgets;

// The MmcType of the current MMC TYPE row. Written in the GUI thread only,
// read from any thread (the job start entries read it in their worker).
extern std::atomic<std::int32_t> sfc_current_mmc_type;

// GUI thread only, except sfc_get_mmc_type.
void sfc_fill_panel();
int sfc_get_rom_size();  // bytes of the current ROM SIZE row, 0 without one
int sfc_get_mmc_type();  // any thread; touches no widget
int sfc_get_ram_size();  // bytes of the current RAM SIZE row, 0 without one
int sfc_get_verify();    // 1 when the verify box is checked
// The setters make the first matching row current; no match changes nothing.
void sfc_set_rom_size(int size);  // first row not below size
void sfc_set_mmc_type(int type);  // row holding exactly type
void sfc_set_ram_size(int size);  // row holding exactly size
