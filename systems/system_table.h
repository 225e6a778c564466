// The table of game systems, one row per system the list offers.
#pragma once

#include <cstddef>

#include "systems/common/system_row.h"

// The table is a library of its own (ruriva_system_table): the programs link
// it, a test may link a table of its own instead.
extern const SystemRow system_table[];
extern const std::size_t system_table_size;
