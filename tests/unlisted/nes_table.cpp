// The system table of the NES suites, linked in place of the program's: its
// SFC row and a row of kind 14 after it, as a build that lists the NES would
// have.
#include "systems/sfc/sfc_row.h"
#include "systems/system_table.h"

namespace {

// The NES jobs take nothing from the row but its kind and filters.
constexpr SystemRow nes_row() {
    SystemRow row{};
    row.index = 1;
    row.kind = kKindNes;
    set_text(row.icon, ":/images/nes.png");
    set_text(row.name, "NES");
    set_text(row.tooltip, "");
    row.rom_filter = nes_filters.rom;
    row.save_filter = nes_filters.save;
    row.firmware_prepare = sfc_firmware_prepare;
    row.firmware_step = sfc_firmware_step;
    return row;
}

}  // namespace

const SystemRow system_table[] = {sfc_system_row(), nes_row()};
const std::size_t system_table_size = sizeof(system_table) / sizeof(system_table[0]);
