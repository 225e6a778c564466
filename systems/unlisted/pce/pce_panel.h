// The PC Engine settings panel: the mapping mode in combo 1 and a single save
// size; no RAM TYPE, so set_ram_size ignores its argument.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before PcePanel::fill_panel runs; GUI thread only.
extern PanelWidgets pce_widgets;

extern const ChoicePanel pce_panel;
using PcePanel = ChoicePanelFunctions<pce_panel>;
