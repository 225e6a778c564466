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

constexpr PanelBinding n64_binding() {
    PanelBinding b{};
    b.kind = kKindN64;
    b.widgets = &n64_widgets;
    b.connect_cb3 = true;
    b.fill = N64Panel::fill_panel;
    b.get_rom_size = N64Panel::get_rom_size;
    b.get_ram_type = N64Panel::get_ram_type;
    b.get_ram_size = N64Panel::get_ram_size;
    b.get_verify = N64Panel::get_verify;
    b.set_rom_size = N64Panel::set_rom_size;
    b.set_type = N64Panel::set_ram_type;
    b.set_ram_size = N64Panel::set_ram_size;
    b.type_changed = N64Panel::ram_type_changed;
    return b;
}

constexpr PanelBinding ws_binding() {
    PanelBinding b{};
    b.kind = kKindWs;
    b.widgets = &ws_widgets;
    b.connect_cb3 = true;
    b.fill = WsPanel::fill_panel;
    b.get_rom_size = WsPanel::get_rom_size;
    b.get_ram_type = WsPanel::get_ram_type;
    b.get_ram_size = WsPanel::get_ram_size;
    b.get_verify = WsPanel::get_verify;
    b.set_rom_size = WsPanel::set_rom_size;
    b.set_type = WsPanel::set_ram_type;
    b.set_ram_size = WsPanel::set_ram_size;
    b.type_changed = WsPanel::ram_type_changed;
    return b;
}

constexpr PanelBinding md_binding() {
    PanelBinding b{};
    b.kind = kKindMd;
    b.widgets = &md_widgets;
    b.connect_cb3 = true;
    b.fill = MdPanel::fill_panel;
    b.get_rom_size = MdPanel::get_rom_size;
    b.get_mmc_type = MdPanel::get_mmc_type;
    b.get_ram_type = MdPanel::get_ram_type;
    b.get_ram_size = MdPanel::get_ram_size;
    b.get_verify = MdPanel::get_verify;
    b.set_rom_size = MdPanel::set_rom_size;
    b.set_type = MdPanel::set_ram_type;
    b.set_ram_size = MdPanel::set_ram_size;
    b.type_changed = MdPanel::ram_type_changed;
    return b;
}

// The PCE MMC TYPE is a mode: its setter goes into set_mode, and set_type stays empty.
constexpr PanelBinding pce_binding() {
    PanelBinding b{};
    b.kind = kKindPce;
    b.widgets = &pce_widgets;
    b.fill = PcePanel::fill_panel;
    b.get_rom_size = PcePanel::get_rom_size;
    b.get_mmc_type = PcePanel::get_mmc_type;
    b.get_ram_size = PcePanel::get_ram_size;
    b.get_verify = PcePanel::get_verify;
    b.set_rom_size = PcePanel::set_rom_size;
    b.set_mode = PcePanel::set_mmc_type;
    b.set_ram_size = PcePanel::set_ram_size;  // does nothing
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
