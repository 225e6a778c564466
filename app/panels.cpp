// The panel of every system kind, as Settings::set_system installs it.
// A kind gets its row here when its panel exists.
#include "app/settings.h"
#include "systems/sfc/sfc_panel.h"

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
};
const std::size_t panel_bindings_size = sizeof(panel_bindings) / sizeof(panel_bindings[0]);
