// The panel of every system kind, as Settings::set_system installs it.
// A kind gets its row here when its panel exists.
#include "app/settings.h"
#include "systems/sfc/sfc_panel.h"
#include "systems/unlisted/md/md_panel.h"
#include "systems/unlisted/n64/n64_panel.h"
#include "systems/unlisted/nes/nes_panel.h"
#include "systems/unlisted/pce/pce_panel.h"
#include "systems/unlisted/ws/ws_panel.h"

const PanelBinding panel_bindings[] = {
    {
        kKindSfc,
        &sfc_widgets,
        false,  // lends_option
        false,  // connect_cb3
        sfc_fill_panel,
        sfc_get_rom_size,
        sfc_get_mmc_type,
        nullptr,  // get_ram_type
        sfc_get_ram_size,
        sfc_get_verify,
        sfc_set_rom_size,
        nullptr,  // set_mode
        sfc_set_mmc_type,
        sfc_set_ram_size,
        nullptr,  // type_changed
    },
    {
        kKindN64,
        &n64_widgets,
        false,  // lends_option
        true,   // connect_cb3
        n64_fill_panel,
        n64_get_rom_size,
        nullptr,  // get_mmc_type
        n64_get_ram_type,
        n64_get_ram_size,
        n64_get_verify,
        n64_set_rom_size,
        nullptr,  // set_mode
        n64_set_ram_type,
        n64_set_ram_size,
        n64_ram_type_changed,
    },
    {
        kKindWs,
        &ws_widgets,
        false,  // lends_option
        true,   // connect_cb3
        ws_fill_panel,
        ws_get_rom_size,
        nullptr,  // get_mmc_type
        ws_get_ram_type,
        ws_get_ram_size,
        ws_get_verify,
        ws_set_rom_size,
        nullptr,  // set_mode
        ws_set_ram_type,
        ws_set_ram_size,
        ws_ram_type_changed,
    },
    {
        kKindMd,
        &md_widgets,
        false,  // lends_option
        true,   // connect_cb3
        md_fill_panel,
        md_get_rom_size,
        md_get_mmc_type,
        md_get_ram_type,
        md_get_ram_size,
        md_get_verify,
        md_set_rom_size,
        nullptr,  // set_mode
        md_set_ram_type,
        md_set_ram_size,
        md_ram_type_changed,
    },
    {
        kKindPce,
        &pce_widgets,
        false,  // lends_option
        false,  // connect_cb3
        pce_fill_panel,
        pce_get_rom_size,
        pce_get_mmc_type,
        nullptr,  // get_ram_type
        pce_get_ram_size,
        pce_get_verify,
        pce_set_rom_size,
        pce_set_mmc_type,  // set_mode
        nullptr,           // set_type
        pce_set_ram_size,  // does nothing
        nullptr,           // type_changed
    },
    {
        // The NES launchers call the panel's other getters directly.
        kKindNes,
        &nes_widgets,
        true,   // lends_option: "Synchronize phi2 dump."
        false,  // connect_cb3
        nes_fill_panel,
        nullptr,  // get_rom_size
        nullptr,  // get_mmc_type
        nullptr,  // get_ram_type
        nullptr,  // get_ram_size
        nes_get_verify,
        nullptr,  // set_rom_size
        nullptr,  // set_mode
        nullptr,  // set_type
        nullptr,  // set_ram_size
        nullptr,  // type_changed
    },
};
const std::size_t panel_bindings_size = sizeof(panel_bindings) / sizeof(panel_bindings[0]);
