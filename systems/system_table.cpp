// The rows of this build's system list.
#include "systems/system_table.h"

#include "systems/sfc/sfc_row.h"

const SystemRow system_table[] = {sfc_system_row()};
const std::size_t system_table_size = sizeof(system_table) / sizeof(system_table[0]);
