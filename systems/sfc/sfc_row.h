// The SFC row of the system table, which the program's table and the tests'
// tables of their own share.
#pragma once

#include "systems/common/system_row.h"
#include "systems/sfc/sfc_firmware.h"
#include "systems/sfc/sfc_identify.h"
#include "systems/sfc/sfc_mapping.h"

constexpr SystemRow sfc_system_row() {
    SystemRow row{};
    row.index = 0;
    row.kind = kKindSfc;
    set_text(row.icon, ":/images/sfc.png");
    set_text(row.name, "SFC");
    set_text(row.tooltip, "");
    row.info = sfc_cart_info;
    row.rom_init = sfc_rom_init;
    row.rom_read = sfc_rom_read;
    row.rom_filter = sfc_filters.rom;
    row.save_init = sfc_save_init;
    row.save_read = sfc_save_read;
    row.save_write = sfc_save_write;
    row.save_filter = sfc_filters.save;
    row.flash_init = sfc_flash_init;
    row.flash_write = sfc_flash_write;
    row.firmware_prepare = sfc_firmware_prepare;
    row.firmware_step = sfc_firmware_step;
    return row;
}
