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

// Every panel of the shared design (N64, WS/WSC, MD, PCE) fills these slots.
template <class Panel>
constexpr PanelBinding choice_binding(SystemKind kind, PanelWidgets* widgets) {
    PanelBinding b{};
    b.kind = kind;
    b.widgets = widgets;
    b.fill = Panel::fill_panel;
    b.get_rom_size = Panel::get_rom_size;
    b.get_ram_size = Panel::get_ram_size;
    b.get_verify = Panel::get_verify;
    b.set_rom_size = Panel::set_rom_size;
    b.set_ram_size = Panel::set_ram_size;
    return b;
}

// A panel whose combo 1 is a RAM TYPE that refills RAM SIZE (N64, WS/WSC, MD).
template <class Panel>
constexpr PanelBinding ram_type_binding(SystemKind kind, PanelWidgets* widgets) {
    PanelBinding b = choice_binding<Panel>(kind, widgets);
    b.connect_cb3 = true;
    b.get_ram_type = Panel::get_ram_type;
    b.set_type = Panel::set_ram_type;
    b.type_changed = Panel::ram_type_changed;
    return b;
}

constexpr PanelBinding n64_binding() { return ram_type_binding<N64Panel>(kKindN64, &n64_widgets); }
constexpr PanelBinding ws_binding() { return ram_type_binding<WsPanel>(kKindWs, &ws_widgets); }

// The MD panel also has an MMC TYPE to read.
constexpr PanelBinding md_binding() {
    PanelBinding b = ram_type_binding<MdPanel>(kKindMd, &md_widgets);
    b.get_mmc_type = MdPanel::get_mmc_type;
    return b;
}

// The PCE MMC TYPE is a mode: its setter goes into set_mode, and set_type
// stays empty. Its set_ram_size does nothing.
constexpr PanelBinding pce_binding() {
    PanelBinding b = choice_binding<PcePanel>(kKindPce, &pce_widgets);
    b.get_mmc_type = PcePanel::get_mmc_type;
    b.set_mode = PcePanel::set_mmc_type;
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
