/*
 * Defines the file-dialog filters of each system and the table of systems the window offers. Each
 * row gives, in SystemRow's field order, the system's place, kind, icon, name and tooltip, then
 * the SFC entry functions the jobs call and the filters its dialogs use. Keep the filter pairs
 * defined above the table, since the row copies sfc_filters' pointers when it is initialized.
 */
#include "app/system_table.h"

#include "systems/sfc/sfc_firmware.h"
#include "systems/sfc/sfc_identify.h"
#include "systems/sfc/sfc_mapping.h"

const FilterPair n64_filters = {
    "N64 Rom (*.z64);;All Rom (*.*)",
    "N64 save (*.sra *.eep *.fla);;N64 sram (*.sra);;N64 Flash RAM (*.fla);;N64 EEP (*.eep)",
};
const FilterPair nes_filters = {
    "NES Rom (*.nes);;All Rom (*.*)",
    "NES save (*.sav);;All files (*.*)",
};
const FilterPair sfc_filters = {
    "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)",
    "SFC/SNES save (*.srm);;All files (*.*)",
};
const FilterPair ws_filters = {
    "WS/WSC Rom (*.ws *.wsc);;All Rom (*.*)",
    "WS/WSC sram save (*.sav);;WS/WSC eep save (*.eep);;All files (*.*)",
};
const FilterPair md_filters = {
    "MD/GEN Rom (*.md *.bin);;All Rom (*.*)",
    "MD/GEN sram save (*.srm);;MD/GEN eep save (*.eep);;MD/GEN FRAM save (*.frm);;All files (*.*)",
};

// The strings must fit their char arrays with the terminator: the icon path is 16 characters in
// 20.
const SystemRow system_table[] = {
    {
        0,                     // index
        kKindSfc,              // kind
        ":/images/sfc.png",    // icon
        "SFC",                 // name
        "",                    // tooltip
        sfc_cart_info,         // info
        sfc_rom_init,          // rom_init
        sfc_rom_read,          // rom_read
        sfc_filters.rom,       // rom_filter
        sfc_save_init,         // save_init
        sfc_save_read,         // save_read
        sfc_save_write,        // save_write
        sfc_filters.save,      // save_filter
        sfc_flash_init,        // flash_init
        sfc_flash_write,       // flash_write
        sfc_firmware_prepare,  // firmware_prepare
        sfc_firmware_step,     // firmware_step
    },
};
// Counts the rows from the array's own size, so it follows the rows as they are added or removed.
const std::size_t system_table_size = sizeof(system_table) / sizeof(system_table[0]);
