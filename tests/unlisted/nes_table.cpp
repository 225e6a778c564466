// The system table of the NES suites: the program's SFC row and a row of
// kind 14 after it, as a build that lists the NES would have. It stands in
// for app/system_table.cpp, which the linker then leaves out of the app
// library: every symbol of that file is defined here.
#include "app/system_table.h"

#include "systems/sfc/sfc_firmware.h"
#include "systems/sfc/sfc_identify.h"
#include "systems/sfc/sfc_mapping.h"

const FilterPair n64_filters = {"N64 Rom (*.z64);;All Rom (*.*)", "N64 save (*.sra *.eep *.fla)"};
const FilterPair nes_filters = {"NES Rom (*.nes);;All Rom (*.*)", "NES save (*.sav);;All files (*.*)"};
const FilterPair sfc_filters = {"SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)", "SFC/SNES save (*.srm);;All files (*.*)"};
const FilterPair ws_filters = {"WS/WSC Rom (*.ws *.wsc);;All Rom (*.*)", "WS/WSC sram save (*.sav)"};
const FilterPair md_filters = {"MD/GEN Rom (*.md *.bin);;All Rom (*.*)", "MD/GEN sram save (*.srm)"};

const SystemRow system_table[] = {
    {0, kKindSfc, ":/images/sfc.png", "SFC", "", sfc_cart_info, sfc_rom_init, sfc_rom_read, sfc_filters.rom,
     sfc_save_init, sfc_save_read, sfc_save_write, sfc_filters.save, sfc_flash_init, sfc_flash_write,
     sfc_firmware_prepare, sfc_firmware_step},
    // The NES jobs take nothing from the row but its kind and filters.
    {1, kKindNes, ":/images/nes.png", "NES", "", nullptr, nullptr, nullptr, nes_filters.rom, nullptr, nullptr,
     nullptr, nes_filters.save, nullptr, nullptr, sfc_firmware_prepare, sfc_firmware_step},
};
const std::size_t system_table_size = sizeof(system_table) / sizeof(system_table[0]);
