// The panel of every system kind. A kind gets its row here when its panel
// exists.
#include "systems/panel_table.h"

#include "systems/sfc/sfc_panel.h"
#include "systems/unlisted/md/md_panel.h"
#include "systems/unlisted/n64/n64_panel.h"
#include "systems/unlisted/nes/nes_panel.h"
#include "systems/unlisted/pce/pce_panel.h"
#include "systems/unlisted/ws/ws_panel.h"

namespace {

constexpr PanelBinding sfc_binding() {
    PanelBinding b{};
    b.kind = kKindSfc;
    b.widgets = &sfc_widgets;
    b.fill = sfc_fill_panel;
    b.get_rom_size = sfc_get_rom_size;
    b.get_mmc_type = sfc_get_mmc_type;
    b.get_ram_size = sfc_get_ram_size;
    b.get_verify = sfc_get_verify;
    b.set_rom_size = sfc_set_rom_size;
    b.set_type = sfc_set_mmc_type;
    b.set_ram_size = sfc_set_ram_size;
    return b;
}

// N64, WS/WSC and MD: combo 1 is a RAM TYPE whose changes the host forwards,
// so that RAM SIZE follows it.
constexpr PanelBinding n64_binding() {
    PanelBinding b{};
    b.kind = kKindN64;
    b.widgets = &n64_widgets;
    b.connect_cb3 = true;
    b.fill = n64_fill_panel;
    b.get_rom_size = n64_get_rom_size;
    b.get_ram_type = n64_get_ram_type;
    b.get_ram_size = n64_get_ram_size;
    b.get_verify = n64_get_verify;
    b.set_rom_size = n64_set_rom_size;
    b.set_type = n64_set_ram_type;
    b.set_ram_size = n64_set_ram_size;
    b.type_changed = n64_ram_type_changed;
    return b;
}

constexpr PanelBinding ws_binding() {
    PanelBinding b{};
    b.kind = kKindWs;
    b.widgets = &ws_widgets;
    b.connect_cb3 = true;
    b.fill = ws_fill_panel;
    b.get_rom_size = ws_get_rom_size;
    b.get_ram_type = ws_get_ram_type;
    b.get_ram_size = ws_get_ram_size;
    b.get_verify = ws_get_verify;
    b.set_rom_size = ws_set_rom_size;
    b.set_type = ws_set_ram_type;
    b.set_ram_size = ws_set_ram_size;
    b.type_changed = ws_ram_type_changed;
    return b;
}

// The MD panel also has an MMC TYPE to read; it has no setter.
constexpr PanelBinding md_binding() {
    PanelBinding b{};
    b.kind = kKindMd;
    b.widgets = &md_widgets;
    b.connect_cb3 = true;
    b.fill = md_fill_panel;
    b.get_rom_size = md_get_rom_size;
    b.get_mmc_type = md_get_mmc_type;
    b.get_ram_type = md_get_ram_type;
    b.get_ram_size = md_get_ram_size;
    b.get_verify = md_get_verify;
    b.set_rom_size = md_set_rom_size;
    b.set_type = md_set_ram_type;
    b.set_ram_size = md_set_ram_size;
    b.type_changed = md_ram_type_changed;
    return b;
}

// The PCE MMC TYPE is a mode: its setter goes into set_mode, and set_type
// stays empty. Its set_ram_size does nothing.
constexpr PanelBinding pce_binding() {
    PanelBinding b{};
    b.kind = kKindPce;
    b.widgets = &pce_widgets;
    b.fill = pce_fill_panel;
    b.get_rom_size = pce_get_rom_size;
    b.get_mmc_type = pce_get_mmc_type;
    b.get_ram_size = pce_get_ram_size;
    b.get_verify = pce_get_verify;
    b.set_rom_size = pce_set_rom_size;
    b.set_mode = pce_set_mmc_type;
    b.set_ram_size = pce_set_ram_size;
    return b;
}

// The NES launchers call the panel's other getters directly.
constexpr PanelBinding nes_binding() {
    PanelBinding b{};
    b.kind = kKindNes;
    b.widgets = &nes_widgets;
    b.lends_option = true;  // "Synchronize phi2 dump."
    b.fill = nes_fill_panel;
    b.get_verify = nes_get_verify;
    return b;
}

}  // namespace

const PanelBinding panel_bindings[] = {
    sfc_binding(), n64_binding(), ws_binding(), md_binding(), pce_binding(), nes_binding(),
};
const std::size_t panel_bindings_size = sizeof(panel_bindings) / sizeof(panel_bindings[0]);
