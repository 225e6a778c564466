// The settings panel of every system kind, as Settings::set_system installs
// it: the one list of panels, beside the system table.
#pragma once

#include <cstddef>

#include "systems/common/panel_types.h"

// One row per kind that has a panel; a kind missing here gets the empty panel.
extern const PanelBinding panel_bindings[];
extern const std::size_t panel_bindings_size;
